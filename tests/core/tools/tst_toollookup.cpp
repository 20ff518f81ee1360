/*
 * Checks how the Tools functions find ffprobe and ffmpeg, beside the running executable or on the
 * PATH, and how they read what those programs print. The lookup test lays out fake scripts,
 * compares the returned paths with the expected place and then starts the copy found, which prints
 * its own place. Parsing of filter lists and version lines is checked on fixed bytes, while the
 * tone mapping test runs a scripted fake program. The tests share the process's PATH and the
 * application folder, so both are reset around each data row.
 */
#include "core/tools/tools.h"

#include "support/testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Where a tool is expected: "beside" the executable, in PATH folder "a" or "b", or "none".
QString whereFound(const QString &path, const QString &a, const QString &b)
{
    if (path.isEmpty())
        return QStringLiteral("none");
    // The folders are compared as text. absolutePath() drops the file name but resolves no
    // symbolic links.
    const QString folder = QFileInfo(path).absolutePath();
    if (folder == QFileInfo(TestSupport::appDir()).absoluteFilePath())
        return QStringLiteral("beside");
    if (folder == a)
        return QStringLiteral("a");
    if (folder == b)
        return QStringLiteral("b");
    // An unexpected folder is returned as it is, so that the failed comparison shows where the
    // tool was found.
    return folder;
}

// A fake tool that says which copy it is.
bool writeFake(const QString &path, const QString &label, bool executable)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The label goes into the script unquoted, so it has to be a plain word such as "beside".
    file.write("#!/bin/sh\necho " + label.toUtf8() + "\n");
    // Linux refuses to run a file that is still open for writing.
    file.close();
    // On Unix either flag stands for the owner's execute bit, so both must be cleared to get a
    // file that cannot be run.
    const QFileDevice::Permissions exec = QFileDevice::ExeOwner | QFileDevice::ExeUser;
    return file.setPermissions(executable ? file.permissions() | exec : file.permissions() & ~exec);
}

} // namespace

class ToolLookupTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test calls init() before and cleanup() after each data row, not just once per test
    // function.
    void init();
    void cleanup();

    void lookup_data();
    void lookup();
    void filterList_data();
    void filterList();
    void toneMapAskedOnce();
    void version_data();
    void version();

private:
    // The PATH before the first test, which cleanup() puts back.
    QByteArray startPath;
};

void ToolLookupTest::initTestCase() { startPath = qgetenv("PATH"); }

void ToolLookupTest::init()
{
    TestSupport::removeTool(QStringLiteral("ffprobe"));
    TestSupport::removeTool(QStringLiteral("ffmpeg"));
}

// Restoring happens here because a failed QVERIFY or QCOMPARE returns from the test at once; the
// next row must not inherit a PATH of deleted temporary folders.
void ToolLookupTest::cleanup()
{
    qputenv("PATH", startPath);
    init();
}

void ToolLookupTest::lookup_data()
{
    // Entries are "beside/<tool>" or "<PATH folder a or b>/<tool>", with ":plain" for a file that is not
    // executable and ":folder" for a folder of that name. PATH is "a:b".
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("ffprobeAt");
    QTest::addColumn<QString>("ffmpegAt");
    QTest::addColumn<bool>("present");

    // Skipping empty parts makes list("") an empty list. Otherwise the "neither" row would hold
    // one empty entry and try to write a file without a name.
    auto list = [](const char *spaced) {
        return QString::fromLatin1(spaced).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    };
    QTest::newRow("beside the executable only") << list("beside/ffprobe beside/ffmpeg") << "beside"
                                                << "beside" << true;
    QTest::newRow("on the PATH only") << list("a/ffprobe a/ffmpeg") << "a"
                                      << "a" << true;
    QTest::newRow("neither") << list("") << "none"
                             << "none" << false;
    QTest::newRow("both: beside wins") << list("beside/ffprobe beside/ffmpeg a/ffprobe a/ffmpeg") << "beside"
                                       << "beside" << true;
    QTest::newRow("one beside, one on the PATH") << list("beside/ffprobe b/ffmpeg") << "beside"
                                                 << "b" << true;
    QTest::newRow("ffmpeg nowhere") << list("beside/ffprobe a/ffprobe") << "beside"
                                    << "none" << false;
    // One tool is not enough: ffmpeg is found in "a", yet present() has to be false.
    QTest::newRow("ffprobe nowhere") << list("a/ffmpeg") << "none"
                                     << "a" << false;
    // Each tool is searched for on its own: ffmpeg lies in both folders and comes from "a", while
    // ffprobe comes from "b".
    QTest::newRow("first PATH folder wins") << list("a/ffmpeg b/ffmpeg b/ffprobe") << "b"
                                            << "a" << true;
    QTest::newRow("not executable on the PATH") << list("a/ffprobe:plain a/ffmpeg:plain") << "none"
                                                << "none" << false;
    // An unusable match must not end the search. In "a" one name is a file without the execute bit
    // and the other a folder, so both tools come from "b".
    QTest::newRow("skips what cannot be run")
        << list("a/ffprobe:plain a/ffmpeg:folder b/ffprobe b/ffmpeg") << "b"
        << "b" << true;
}

void ToolLookupTest::lookup()
{
#ifdef Q_OS_WIN
    QSKIP("the Windows copy does not look on the PATH");
#endif
    QFETCH(QStringList, entries);
    QFETCH(QString, ffprobeAt);
    QFETCH(QString, ffmpegAt);
    QFETCH(bool, present);

    QTemporaryDir a, b;
    QVERIFY(a.isValid() && b.isValid());
    // The whole PATH is replaced, so an ffmpeg installed on the system cannot be found. The fakes
    // still run, since they name /bin/sh in full and echo is built into the shell.
    qputenv("PATH", QFile::encodeName(a.path() + QLatin1Char(':') + b.path()));
    for (const QString &entry : qAsConst(entries)) {
        // "a/ffprobe:plain" splits into place "a", name "ffprobe" and kind "plain"; without a
        // colon the kind is empty and the file is made executable.
        const QString place = entry.section(QLatin1Char('/'), 0, 0);
        const QString name = entry.section(QLatin1Char('/'), 1).section(QLatin1Char(':'), 0, 0);
        const QString kind = entry.section(QLatin1Char(':'), 1);
        const QString folder = place == QLatin1String("beside") ? TestSupport::appDir()
                               : place == QLatin1String("a")    ? a.path()
                                                                : b.path();
        const QString path = folder + QLatin1Char('/') + name;
        if (kind == QLatin1String("folder"))
            QVERIFY(QDir(folder).mkdir(name));
        else
            QVERIFY(writeFake(path, place, kind.isEmpty()));
    }

    const QString suffix = Tools::executableSuffix();
    const QString dir = QCoreApplication::applicationDirPath();
    const QString expected[] = {ffprobeAt, ffmpegAt};
    const QString names[] = {QStringLiteral("ffprobe"), QStringLiteral("ffmpeg")};
    for (int i = 0; i < 2; ++i) {
        const QString found = Tools::locate(names[i], dir, suffix);
        QCOMPARE(whereFound(found, a.path(), b.path()), expected[i]);
        const QString start = Tools::programPath(names[i]);
        if (expected[i] == QLatin1String("none")) {
            // Started from beside the executable, where it fails as "not found".
            QCOMPARE(start, dir + QLatin1Char('/') + names[i]);
            continue;
        }
        QCOMPARE(start, found);
        // The path handed out is the copy that runs.
        QProcess tool;
        tool.start(start, QStringList());
        QVERIFY2(tool.waitForFinished(30000), qPrintable(tool.errorString()));
        // The script echoes its place and a newline, so the trimmed output must equal the expected
        // word.
        QCOMPARE(QString::fromUtf8(tool.readAllStandardOutput()).trimmed(), expected[i]);
    }
    QCOMPARE(Tools::present(dir, suffix), present);
}

void ToolLookupTest::filterList_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<bool>("listed");

    // The legend has the same flag column as the filter lines, so each row but the empty one also
    // checks that it does no harm.
    const QByteArray head = "Filters:\n  T.. = Timeline support\n  ... = Source or sink filter\n";
    QTest::newRow("listed") << head + " ... scale             V->V       Scale the input video size.\n"
                                      " .SC zscale            V->V       Apply resizing.\n"
                            << true;
    QTest::newRow("absent") << head + " ... scale             V->V       Scale the input video size.\n"
                            << false;
    // The name has to match whole, not just at its start.
    QTest::newRow("only a longer name") << head + " ... zscale_cuda       V->V       x\n" << false;
    QTest::newRow("only in a description") << head + " ... scale V->V Unlike zscale, needs no zimg\n"
                                           << false;
    QTest::newRow("Windows line ends") << head + " .SC zscale            V->V       Apply resizing.\r\n"
                                       << true;
    QTest::newRow("nothing") << QByteArray() << false;
}

void ToolLookupTest::filterList()
{
    QFETCH(QByteArray, list);
    QFETCH(bool, listed);
    QCOMPARE(Tools::filterListed(list, QStringLiteral("zscale")), listed);
}

// Each ffmpeg is asked once: what it said first stands for the rest of the program's life.
void ToolLookupTest::toneMapAskedOnce()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The doubled backslash puts \n into the directive file as two characters, which the fake
    // turns into a newline. A real newline would break the directive inside its quotes.
    const QByteArray both = "stdout \" .SC zscale  V->V  x\\n .S. tonemap  V->V  y\\n\"\nexit 0\n";
    const QByteArray noZscale = "stdout \" .S. tonemap  V->V  y\\n\"\nexit 0\n";
    struct Case
    {
        const char *folder;
        QByteArray directives;
        bool can;
    };
    // Tone mapping needs both zscale and tonemap. The last case lists both but exits with 1, so
    // its output must not count.
    const Case cases[] = {
        {"both", both, true},
        {"no zscale", noZscale, false},
        {"failing", "stdout \" .SC zscale  V->V  x\\n .S. tonemap  V->V  y\\n\"\nexit 1\n", false}};
    for (const Case &c : cases) {
        // Answers are remembered per program path, so each case gets a folder of its own.
        const QString folder = dir.filePath(QString::fromLatin1(c.folder));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(TestSupport::placeFakeProgram(folder, QStringLiteral("ffmpeg"), c.directives));
        const QString program = folder + QStringLiteral("/ffmpeg") + Tools::executableSuffix();
        QCOMPARE(Tools::canToneMap(program), c.can);
        // Told otherwise now, it is not asked again.
        QFile directives(folder + QStringLiteral("/ffmpeg.fake"));
        QVERIFY(directives.open(QIODevice::WriteOnly));
        // The new directives would give the opposite answer: in the failing case they list both
        // filters and exit with 0, yet the remembered false has to stay.
        directives.write(c.can ? noZscale : both);
        directives.close();
        QCOMPARE(Tools::canToneMap(program), c.can);
    }
    // A program that does not exist counts as unable.
    QCOMPARE(Tools::canToneMap(dir.filePath(QStringLiteral("nowhere/ffmpeg"))), false);
}

void ToolLookupTest::version_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QString>("version");
    QTest::newRow("debian ffmpeg") << QByteArray("ffmpeg version 5.1.6-0+deb12u1 Copyright (c) 2000-2024 the "
                                                 "FFmpeg developers\nbuilt with gcc 12 (Debian 12.2.0-14)\n")
                                   << QStringLiteral("5.1.6-0+deb12u1");
    QTest::newRow("ffprobe, Windows line ends")
        << QByteArray("ffprobe version n5.1.4 Copyright (c) 2007-2023\r\nconfiguration: x\r\n")
        << QStringLiteral("n5.1.4");
    // QCOMPARE takes a null and an empty QString as equal, so these rows only ask for no text.
    QTest::newRow("nothing") << QByteArray() << QString();
    // The line has the right form, but the program's name is neither ffmpeg nor ffprobe.
    QTest::newRow("another program") << QByteArray("faketool version 1\n") << QString();
    QTest::newRow("version on a later line") << QByteArray("warning\nffmpeg version 5\n") << QString();
}

void ToolLookupTest::version()
{
    QFETCH(QByteArray, output);
    QFETCH(QString, version);
    QCOMPARE(Tools::versionFrom(output), version);
}

// Provides the QCoreApplication that applicationDirPath() needs, without requiring a display.
QTEST_GUILESS_MAIN(ToolLookupTest)
#include "tst_toollookup.moc"
