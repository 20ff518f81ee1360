#include "core/encoding/encodercommand.h"
#include "core/encoding/outputnames.h"

#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

Q_DECLARE_METATYPE(NameUnits)

namespace {

const QString videoCode = QStringLiteral("r24v14z1024a14m0c1");
const QString audioTestCode = QStringLiteral("Ta14m0c1");

// "<base> @<code> (9999).mp4.part": the longest name the program writes, measured the file system's way.
int longestNameSize(const QString &base, const QString &code, NameUnits units)
{
    const QString name = base + QStringLiteral(" @") + code + QStringLiteral(" (9999).mp4.part");
    return units == NameUnits::Utf8Bytes ? name.toUtf8().size() : name.size();
}

QString repeated(const QString &text, int times)
{
    QString result;
    for (int i = 0; i < times; ++i)
        result += text;
    return result;
}

const QString latin = QStringLiteral("a");
const QString seen = QString(QChar(0x0633));           // Persian letter, two bytes of UTF-8
const QString be = QString(QChar(0x0628));             // Persian letter, two bytes of UTF-8
const QString fatha = QString(QChar(0x064E));          // combining mark, two bytes of UTF-8
const QString acute = QString(QChar(0x0301));          // combining mark, one UTF-16 unit
const QString grin = QString::fromUcs4(U"\U0001F600"); // four bytes of UTF-8, a surrogate pair in UTF-16

} // namespace

class OutputNamesTest : public QObject
{
    Q_OBJECT

private slots:
    void fitBaseName_data();
    void fitBaseName();
    void fittedOutputName_data();
    void fittedOutputName();
    void longestNameCanBeWritten_data();
    void longestNameCanBeWritten();
};

// The video code and the widest ending take 2 + 18 + 16 = 36 units, which leaves a base 255 - 36 = 219.
void OutputNamesTest::fitBaseName_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("code");
    QTest::addColumn<NameUnits>("units");
    QTest::addColumn<int>("folderLength");
    QTest::addColumn<QString>("fitted");

    const auto utf8 = NameUnits::Utf8Bytes;
    const auto utf16 = NameUnits::Utf16Units;
    const QString talk = QStringLiteral("talk");
    // A drive's root, C:\ (3 units): the path limit leaves the name limit the only one that matters.
    const int root = 3;

    QTest::newRow("short, UTF-8") << talk << videoCode << utf8 << root << talk;
    QTest::newRow("short, UTF-16") << talk << videoCode << utf16 << root << talk;
    QTest::newRow("fits exactly") << repeated(latin, 219) << videoCode << utf8 << root
                                  << repeated(latin, 219);
    QTest::newRow("240-byte Latin, UTF-8")
        << repeated(latin, 240) << videoCode << utf8 << root << repeated(latin, 219);
    QTest::newRow("240-byte Latin, UTF-16")
        << repeated(latin, 240) << videoCode << utf16 << root << repeated(latin, 219);
    // A shorter code leaves the base more: 255 - (2 + 8 + 16) = 229.
    QTest::newRow("shorter code") << repeated(latin, 240) << audioTestCode << utf8 << root
                                  << repeated(latin, 229);

    // 120 letters of two bytes: 219 bytes hold 109 of them, and the 110th is not split.
    QTest::newRow("240-byte Persian, UTF-8")
        << repeated(seen, 120) << videoCode << utf8 << root << repeated(seen, 109);
    // The same name is only 120 units of UTF-16.
    QTest::newRow("240-byte Persian, UTF-16")
        << repeated(seen, 120) << videoCode << utf16 << root << repeated(seen, 120);

    // 217 + 4 bytes would pass 219: the emoji goes whole.
    QTest::newRow("emoji at the cut, UTF-8") << repeated(latin, 217) + grin + QStringLiteral("bbb")
                                             << videoCode << utf8 << root << repeated(latin, 217);
    // 218 + 2 units would pass 219: the surrogate pair is not split.
    QTest::newRow("emoji at the cut, UTF-16") << repeated(latin, 218) + grin + QStringLiteral("bbb")
                                              << videoCode << utf16 << root << repeated(latin, 218);
    QTest::newRow("emoji that fits, UTF-16") << repeated(latin, 217) + grin + QStringLiteral("bbb")
                                             << videoCode << utf16 << root << repeated(latin, 217) + grin;

    // The letter itself would fit; its mark would not, so both go.
    QTest::newRow("combining mark at the cut, UTF-16")
        << repeated(latin, 218) + QStringLiteral("e") + acute + QStringLiteral("bbb") << videoCode << utf16
        << root << repeated(latin, 218);
    QTest::newRow("Persian mark at the cut, UTF-8") << repeated(seen, 108) + be + fatha + repeated(seen, 10)
                                                    << videoCode << utf8 << root << repeated(seen, 108);
    QTest::newRow("Persian mark that fits, UTF-8")
        << repeated(seen, 107) + be + fatha + repeated(seen, 10) << videoCode << utf8 << root
        << repeated(seen, 107) + be + fatha;

    // The whole path stays under 260: 259 - 100 - 36 leaves the base 123 units.
    QTest::newRow("Windows path limit")
        << repeated(latin, 200) << videoCode << utf16 << 100 << repeated(latin, 123);
    QTest::newRow("Windows path limit, one character left")
        << repeated(latin, 200) << videoCode << utf16 << 222 << latin;
    QTest::newRow("Windows path limit keeps the surrogate pair")
        << repeated(latin, 122) + grin + QStringLiteral("bbb") << videoCode << utf16 << 100
        << repeated(latin, 122);
    // A folder so deep that not one character would fit leaves only the name limit.
    QTest::newRow("Windows folder too deep")
        << repeated(latin, 240) << videoCode << utf16 << 240 << repeated(latin, 219);
    QTest::newRow("no path limit on UTF-8")
        << repeated(latin, 200) << videoCode << utf8 << 240 << repeated(latin, 200);
}

void OutputNamesTest::fitBaseName()
{
    QFETCH(QString, base);
    QFETCH(QString, code);
    QFETCH(NameUnits, units);
    QFETCH(int, folderLength);
    QFETCH(QString, fitted);

    const QString result = ::fitBaseName(base, code, units, folderLength);
    QCOMPARE(result, fitted);
    QVERIFY(longestNameSize(result, code, units) <= 255);
}

void OutputNamesTest::fittedOutputName_data()
{
    QTest::addColumn<QString>("baseName");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("testMode");
    QTest::addColumn<QString>("code");

    QTest::newRow("short video") << QStringLiteral("talk") << 640 << false << videoCode;
    QTest::newRow("long video") << repeated(seen, 130) << 640 << false << videoCode;
    QTest::newRow("long audio, test mode") << repeated(seen, 130) << 0 << true << audioTestCode;
}

void OutputNamesTest::fittedOutputName()
{
    QFETCH(QString, baseName);
    QFETCH(int, width);
    QFETCH(bool, testMode);
    QFETCH(QString, code);

    EncodeSettings settings;
    settings.testMode = testMode;
    const EncodeInput input{QStringLiteral("/in/x.mov"), baseName, width, 360};
    const QString name = ::fittedOutputName(input, settings, QDir(QStringLiteral("/out")));
    const QString base = ::fitBaseName(baseName, code, platformNameUnits(), 5);
    QCOMPARE(name, base + QStringLiteral(" @") + code);
    QVERIFY(baseName.startsWith(base));
    if (longestNameSize(baseName, code, platformNameUnits()) <= 255)
        QCOMPARE(name, outputName(input, settings));
}

// On the test's own file system: the longest output name for a long input can be created, where the
// unshortened one could not.
void OutputNamesTest::longestNameCanBeWritten_data()
{
    QTest::addColumn<QString>("baseName");

    QTest::newRow("Latin") << repeated(latin, 240);
    QTest::newRow("Persian") << repeated(seen, 120);
    QTest::newRow("emoji") << repeated(grin, 60);
    QTest::newRow("Persian with marks") << repeated(be + fatha, 60);
}

void OutputNamesTest::longestNameCanBeWritten()
{
    QFETCH(QString, baseName);
    if (TestSupport::underWine() && baseName.toUtf8().size() != baseName.size())
        QSKIP("Wine keeps files on a Linux file system, whose names hold 255 bytes of UTF-8 rather than the "
              "255 UTF-16 units of Windows' own");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    EncodeSettings settings;
    const EncodeInput input{QStringLiteral("/in/x.mov"), baseName, 640, 360};
    const QString ending = QStringLiteral(" (9999).mp4.part");

    QFile unshortened(dir.filePath(outputName(input, settings) + ending));
    QVERIFY(!unshortened.open(QIODevice::WriteOnly));
    QFile fitted(dir.filePath(::fittedOutputName(input, settings, QDir(dir.path())) + ending));
    QVERIFY2(fitted.open(QIODevice::WriteOnly), qPrintable(fitted.errorString()));
}

QTEST_GUILESS_MAIN(OutputNamesTest)
#include "tst_outputnames.moc"
