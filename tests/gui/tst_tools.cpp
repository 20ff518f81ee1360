/*
 * Checks how the tools are recognised in a folder and that the program looks beside its
 * executable, not in the working folder. present() fills a temporary folder with files or folders
 * from its table and asks Tools::present() about it. foundBesideExecutable() moves the process to
 * another folder before building a Window, so cleanup() has to restore the working folder that
 * init() noted.
 */
#include "core/tools/tools.h"

#include "gui/messagedialog.h"
#include "gui/window.h"

#include "support/testmain.h"
#include "support/testsupport.h"
#include "support/widgetsupport.h"

#include <QAbstractSlider>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Skipping empty parts matters for names(""): it gives an empty list, where a plain split would
// give one empty name and a file would be created for it.
QStringList names(const char *spaced)
{
    return QString::fromLatin1(spaced).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

} // namespace

class ToolsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void present_data();
    void present();
    void foundBesideExecutable();

private:
    // The working folder belongs to the whole process, so it is noted before a test may change it.
    QString startFolder;
};

void ToolsTest::init()
{
    TestSupport::useRealTools();
    TestSupport::removeSettings();
    startFolder = QDir::currentPath();
}

void ToolsTest::cleanup()
{
    // After foundBesideExecutable() the process still points at a temporary folder that has
    // already been deleted.
    QDir::setCurrent(startFolder);
    TestSupport::removeSettings();
}

void ToolsTest::present_data()
{
    // The suffix is handed to Tools::present() as an argument, so the ".exe" rows can run on any
    // system.
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<bool>("present");

    const QString exe = QStringLiteral(".exe");
    QTest::newRow("both") << names("ffprobe ffmpeg") << names("") << QString() << true;
    QTest::newRow("ffprobe missing") << names("ffmpeg") << names("") << QString() << false;
    QTest::newRow("ffmpeg missing") << names("ffprobe") << names("") << QString() << false;
    QTest::newRow("none") << names("") << names("") << QString() << false;
    // An entry with the right name is enough; whether it is a file or a folder is not looked at.
    QTest::newRow("ffprobe is a folder") << names("ffmpeg") << names("ffprobe") << QString() << true;
    QTest::newRow("both folders") << names("") << names("ffprobe ffmpeg") << QString() << true;
    QTest::newRow("suffixed") << names("ffprobe.exe ffmpeg.exe") << names("") << exe << true;
    // With a suffix given, both names must carry it: a bare "ffmpeg" does not count.
    QTest::newRow("suffix missing") << names("ffprobe ffmpeg") << names("") << exe << false;
    QTest::newRow("one suffixed") << names("ffprobe.exe ffmpeg") << names("") << exe << false;
    QTest::newRow("other names") << names("ffprobe2 xffmpeg ffplay") << names("") << QString() << false;
}

void ToolsTest::present()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, folders);
    QFETCH(QString, suffix);
    QFETCH(bool, present);

    // Nothing on the PATH to fall back to: only what lies in the folder counts.
    const TestSupport::ToolsOnPath nothingOnPath;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const QString &name : qAsConst(files)) {
        // Empty files will do, as the check goes by name and never runs them.
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    for (const QString &name : qAsConst(folders))
        QVERIFY(QDir(dir.path()).mkdir(name));
    QCOMPARE(Tools::present(dir.path(), suffix), present);
}

void ToolsTest::foundBesideExecutable()
{
    // A working folder with a settings file of its own and no tools: both must be looked up beside the
    // executable.
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    {
        // The block closes the file, so its contents are on disk before the window is built.
        QFile decoy(elsewhere.filePath(QStringLiteral("ZorvEncoder.ini")));
        QVERIFY(decoy.open(QIODevice::WriteOnly));
        decoy.write("[conf]\nvidq=7\n");
    }
    TestSupport::writeSettings("[conf]\nvidq=3\n");
    QVERIFY(QDir::setCurrent(elsewhere.path()));

    Window window;
    QVERIFY(window.findChildren<MessageDialog *>().isEmpty());
    // 3 comes from the file written through TestSupport; 7 would mean that the decoy was read.
    QCOMPARE(TestSupport::currentSettings(&window).videoQuality, 3);
    window.findChild<QAbstractSlider *>(QStringLiteral("videoSlider"))->setValue(11);
    QCOMPARE(Tools::programPath(QStringLiteral("ffmpeg")),
             TestSupport::appDir() + QStringLiteral("/ffmpeg") + Tools::executableSuffix());

    // The decoy stays untouched.
    QFile decoy(elsewhere.filePath(QStringLiteral("ZorvEncoder.ini")));
    QVERIFY(decoy.open(QIODevice::ReadOnly));
    QCOMPARE(decoy.readAll(), QByteArray("[conf]\nvidq=7\n"));
}

ZORV_WIDGET_TEST_MAIN(ToolsTest)
#include "tst_tools.moc"
