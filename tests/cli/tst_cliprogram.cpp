// The command-line program as a script meets it: the built binary, run with real ffprobe and ffmpeg on small
// generated media, or with a fake ffmpeg where a job has to hang.
#include "core/encoding/encodercommand.h"

#include "cli/progressprinter.h"

#include "support/fakelogin.h"
#include "support/testsupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef ZORV_CLI_PATH
#error "the build names the program under test in ZORV_CLI_PATH"
#endif

namespace {

using TestSupport::writeFile;

QString cliPath() { return QStringLiteral(ZORV_CLI_PATH); }
QString cliDir() { return QFileInfo(cliPath()).absolutePath(); }
// The settings file sits beside the binary, so every run of cliPath() in this class reads the same
// one. init() deletes it before each test and each data row, so settings written for one row
// cannot change the outputs expected by the next.
QString iniPath() { return cliDir() + QStringLiteral("/ZorvEncoder.ini"); }

struct Run
{
    // Stays -1 when the program hung, crashed or did not start. The codes the tests compare with
    // are 0, 1 and 2, so such a run cannot pass as a normal end.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// One job at a time unless the arguments say otherwise, whatever the machine: most tests are not about
// several at once.
const QStringList oneJob{QStringLiteral("--jobs"), QStringLiteral("1")};

// Runs the built program to its end and collects what it printed. oneJob goes in front of the
// arguments, so a test's own --jobs comes later on the command line and decides, as
// encodesSeveralAtOnce() relies on.
Run runCli(const QStringList &arguments, const QString &workingDir = QString())
{
    QProcess cli;
    if (!workingDir.isEmpty())
        cli.setWorkingDirectory(workingDir);
    cli.start(cliPath(), oneJob + arguments);
    Run run;
    // False after three minutes, and also when the program could not be started at all. A crash is
    // a finished process with CrashExit, so the exit status is tested as well, because exitCode()
    // means nothing after one.
    if (!cli.waitForFinished(180000) || cli.exitStatus() != QProcess::NormalExit) {
        cli.kill();
        cli.waitForFinished();
    } else {
        run.exitCode = cli.exitCode();
    }
    // Read in both cases, so a failed check can still show what the program said before it was
    // killed. QProcess buffers both channels while it waits, so long output on one of them cannot
    // block the program on a full pipe.
    run.out = cli.readAllStandardOutput();
    run.err = cli.readAllStandardError();
    return run;
}

// Makes a file with sound and no picture. The length matters to callers: rejectedFiles() expects
// the default two seconds as "00:00:02", and skipExistingKeepsTheNameTaken() uses the length to
// tell which input an output came from.
bool makeTone(const QString &path, int seconds = 2)
{
    return TestSupport::makeMedia(path, {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                         QStringLiteral("sine=frequency=440:duration=%1").arg(seconds)});
}

// Two seconds of 320x180 picture with sound. The picture is well under the default limit of 1024,
// so an encode with default settings must keep the width at 320, which encodesInNaturalOrder()
// checks.
bool makeClip(const QString &path)
{
    return TestSupport::makeMedia(
        path, {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
               QStringLiteral("testsrc2=size=320x180:rate=24:duration=2"), QStringLiteral("-f"),
               QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=330:duration=2"),
               QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-shortest")});
}

// Gives a marker text instead of nothing for a file that cannot be opened, so it differs from an
// empty file. Two unreadable files still compare equal, so a test comparing a file before and
// after must first check that it was there.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The MP4's top-level boxes in file order.
QList<QByteArray> topLevelBoxes(const QString &path)
{
    // The walk reads a box's header, notes its type and jumps to the next box without reading the
    // contents. A file that cannot be opened gives an empty list, on which the callers'
    // contains("moov") check fails.
    QList<QByteArray> boxes;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return boxes;
    while (!file.atEnd()) {
        const qint64 start = file.pos();
        const QByteArray header = file.read(8);
        if (header.size() < 8)
            break;
        quint64 size = 0;
        // The size is a big-endian 32-bit number: the bytes 00 00 01 10 build up as 0, 0, 1 and
        // then 1 * 256 + 16 = 272. The cast to uchar matters, since a plain char of 0x80 or more
        // may be negative and would set the upper bits.
        for (int i = 0; i < 4; ++i)
            size = size << 8 | static_cast<uchar>(header.at(i));
        // In the MP4 format a size of 1 says that the real one follows the type as a 64-bit
        // number. It counts from the start of the box, its 16 header bytes included, so the seek
        // below works from `start` in both cases.
        if (size == 1) {
            const QByteArray large = file.read(8);
            size = 0;
            for (const char byte : large)
                size = size << 8 | static_cast<uchar>(byte);
        } else if (size == 0) {
            // A size of 0 means that the box runs to the end of the file, which only the last one
            // may do. Taking the rest of the file as its size makes the seek land on the end, and
            // the loop stops there.
            size = static_cast<quint64>(file.size() - start);
        }
        boxes << header.mid(4, 4);
        // The size includes the eight header bytes, so a smaller one is damage. Following it would
        // move the walk back or by too little, and it could go round for ever. The type has
        // already been noted by then, so a damaged last box is still listed.
        if (size < 8 || !file.seek(start + static_cast<qint64>(size)))
            break;
    }
    return boxes;
}

// Each step of the chain gives an empty value for what it cannot read: output that is not JSON
// becomes an empty object, and that an empty array. A file that could not be probed therefore
// fails the caller's check on the number of streams.
QJsonArray streamsOf(const QString &path)
{
    return QJsonDocument::fromJson(TestSupport::probeJson(path, {QStringLiteral("-show_streams")}))
        .object()
        .value(QStringLiteral("streams"))
        .toArray();
}

// Lists files with paths relative to the folder, subfolders, hidden files and special files
// included. Tests compare the whole list with what they expect, so a forgotten .part file or a
// stray log fails them as surely as an absent output does.
QStringList filesUnder(const QString &dir)
{
    QStringList names;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        names << QDir(dir).relativeFilePath(it.next());
    // The iterator promises no order. Expected lists of more than a few fixed names are put
    // through the same sort() by the tests before they are compared.
    names.sort();
    return names;
}

// Shows whether a file name was run as a command. The test names contain `touch x`, which would
// leave a file called exactly "x" in the folder the commands run in. Names such as "-rf x.wav" do
// not match, because the whole name is compared.
bool anyFileNamedX(const QString &dir)
{
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        if (QFileInfo(it.next()).fileName() == QLatin1String("x"))
            return true;
    }
    return false;
}

using TestSupport::processGone;
using TestSupport::processState;

// Processes whose command line names `text`: an ffmpeg left running on a job's files names its output.
QList<qint64> processesNaming(const QString &text)
{
    QList<qint64> found;
    const QByteArray needle = text.toUtf8();
    // On Linux each running process has a folder under /proc named by its number. The other
    // entries, such as "meminfo" or "self", fail the conversion below and are passed over.
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok || pid == QCoreApplication::applicationPid())
            continue;
        // The arguments are separated by NUL bytes in this file, so the text is found as long as
        // it lies within one argument. A process that ended after the listing cannot be opened, or
        // reads as empty, and counts as gone.
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(needle))
            found << pid;
    }
    return found;
}

// A file whose name is the given bytes, which need not be valid UTF-8, holding a copy of `from`.
bool copyToRawName(const QString &from, const QByteArray &to)
{
    const QByteArray bytes = readAll(from);
    // Opened with the system call because QFile takes a QString and encodes it itself, so it could
    // not be relied on to produce a name with bytes that are not valid UTF-8.
    const int fd = ::open(to.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    // One call has to take all the bytes. A shorter write is reported as a failure and not
    // continued, which is enough for the small tone copied here.
    const bool written = ::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())) == bytes.size();
    // close() comes first in the condition so that the descriptor is released even when the write
    // fell short. With the two swapped, a failed write would skip it.
    return ::close(fd) == 0 && written;
}

// A small tmpfs over a folder, unmounted again with the object.
class SmallDisk
{
public:
    // Mounting normally needs root. Without it the object still exists but isMounted() is false,
    // and the test that uses it skips itself instead of failing.
    explicit SmallDisk(const QString &folder) : folder(folder)
    {
        // 200k is 204800 bytes, or 50 pages of 4096, so fill() is done after a few dozen writes.
        // The result is also not 0 when the mount program cannot be started.
        mounted = QProcess::execute(QStringLiteral("mount"),
                                    {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                     QStringLiteral("size=200k"), QStringLiteral("tmpfs"), folder}) == 0;
    }
    // Unmounts only what this object mounted. It has to happen before the folder underneath is
    // deleted, so a SmallDisk must be declared after the QTemporaryDir that holds its folder:
    // locals are destroyed in reverse order.
    ~SmallDisk()
    {
        if (mounted)
            QProcess::execute(QStringLiteral("umount"), {folder});
    }
    // Two copies would both unmount the same folder, and the first one destroyed would take the
    // disk away from the other.
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;
    bool isMounted() const { return mounted; }
    // Fills it with one file, page by page, until nothing more fits.
    bool fill() const
    {
        QFile filler(folder + QStringLiteral("/filler"));
        // Unbuffered, so each write reaches the file system at once and a full disk shows up as a
        // short write. With a buffer, write() would report success and the error would come only
        // at a later flush.
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return false;
        const QByteArray page(4096, 'f');
        // Ends at the first write that is cut short or returns -1. The body is empty because the
        // write in the condition does the work.
        while (filler.write(page) == page.size()) {
        }
        return filler.size() > 0;
    }

private:
    QString folder;
    bool mounted = false;
};

// A copy of the program in a folder of its own with a fake ffmpeg beside it, and a folder for its outputs:
// the program takes the ffmpeg beside it before any on the PATH, and the build's folder may hold the
// system's (linked there for the window). ffprobe comes from the PATH.
class ProgramCopy
{
public:
    // False when a folder, the copy or the fake cannot be made.
    bool make(const QByteArray &ffmpegDirectives)
    {
        const QString bin = root.filePath(QStringLiteral("bin"));
        // The order counts: the folders must exist before the copy and the fake go into them, and
        // && stops at the first step that fails. QFile::copy() refuses to replace an existing
        // file, so make() can succeed only once for an object.
        return root.isValid() && QDir().mkpath(bin) && QDir().mkpath(out()) &&
               QFile::copy(cliPath(), program()) &&
               TestSupport::placeFakeProgram(bin, QStringLiteral("ffmpeg"), ffmpegDirectives);
    }
    // Like out() and file(), this only builds a path and touches nothing. Tests can therefore ask
    // for paths before make(), which they need to do because the fake's directives contain them.
    QString program() const { return root.filePath(QStringLiteral("bin/zorvencoder-cli")); }
    QString out() const { return root.filePath(QStringLiteral("out")); }
    // A file of the test's own beside the two folders.
    QString file(const QString &name) const { return root.filePath(name); }

private:
    // Deleted with the object, programs and outputs included. The tests declare their QProcess
    // after the ProgramCopy, so the process is destroyed, and killed if still running, before its
    // folder goes.
    QTemporaryDir root;
};

// The process id that a fake noted in the file ("append-pid"); 0 until it has.
qint64 notedPid(const QString &pidFile)
{
    // Called again and again while a test waits, so a file that does not exist yet is a normal
    // case and gives 0. Numbers on two lines would not convert and give 0 as well, so this suits
    // tests that start a single job.
    QFile file(pidFile);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
}

// The part of an output's name that tells its settings, here for the defaults: frame rate 24 (r),
// video quality 14 (v), longest side 1024 (z), audio quality 14 (a), volume boost 0 (m) and one
// channel (c). The rows of optionsNameTheOutput_data() change them one at a time.
const QString defaultVideoCode = QStringLiteral("r24v14z1024a14m0c1");
// For an input without a picture the name leaves out the r, v and z parts, since those settings do
// not touch it.
const QString defaultAudioCode = QStringLiteral("a14m0c1");

} // namespace

// Runs the program in child processes and judges it by its exit code, its two output channels and
// the files it leaves. Slots ending in _data supply the rows for the test of the same name. The
// tests share the two media files and the one place for the settings file, and otherwise work in
// temporary folders of their own.
class TestCliProgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void optionsNameTheOutput_data();
    void optionsNameTheOutput();
    void usageErrors_data();
    void usageErrors();
    void encodesInNaturalOrder();
    void encodesSeveralAtOnce();
    void skipExisting();
    void skipExistingKeepsTheNameTaken_data();
    void skipExistingKeepsTheNameTaken();
    void rejectedFiles_data();
    void rejectedFiles();
    void stopsOnSignal_data();
    void stopsOnSignal();
    void ignoredHangupKeepsTheBatch();
    void terminalStopTakesTheTools();
    void keepsTheComputerAwake();
    void printedCommandsRun_data();
    void printedCommandsRun();
    void foldersLeaveOutHiddenAndOtherFiles();
    void outputFolderInWhatWasGiven();
    void endsWhenNothingCanBeTaken_data();
    void endsWhenNothingCanBeTaken();
    void lineModeRefusesLineBreaks_data();
    void lineModeRefusesLineBreaks();
    void stopOnParallelLeavesNoPart_data();
    void stopOnParallelLeavesNoPart();
    void jobEndLines_data();
    void jobEndLines();
    void diskFullAtStart();
    void undecodableNames_data();
    void undecodableNames();

private:
    // Holds the two inputs made once by initTestCase(), since generating them takes ffmpeg runs.
    // Tests read or copy them and must not change them, because the later ones use the same files.
    QTemporaryDir media;
    QString clip; // 320x180 with sound
    QString tone; // sound only
    // Kept apart from savedIni so that an existing but empty settings file is put back too,
    // instead of being taken for none.
    bool hadIni = false;
    QByteArray savedIni;
};

void TestCliProgram::initTestCase()
{
    QVERIFY2(QFileInfo(cliPath()).isExecutable(), qPrintable(cliPath()));
    // The real tools are needed even where a fake ffmpeg is used, because the media are generated
    // with ffmpeg and the program probes its inputs with ffprobe. A failure here keeps the tests
    // from running at all, which is clearer than a failure in each.
    QVERIFY(!TestSupport::systemTool(QStringLiteral("ffmpeg")).isEmpty());
    QVERIFY(!TestSupport::systemTool(QStringLiteral("ffprobe")).isEmpty());
    // The program's folder is the build's; whatever settings file a developer keeps there comes back.
    hadIni = QFileInfo::exists(iniPath());
    // Has to be read here: initTestCase() runs before the first init(), and init() deletes the
    // file.
    if (hadIni)
        savedIni = readAll(iniPath());
    QVERIFY(media.isValid());
    // The space and the number are there on purpose. The space makes the printed commands depend
    // on quoting, and "clip 10" has to sort after "clip 9" although '1' comes before '9' as a
    // character.
    clip = media.filePath(QStringLiteral("clip 10.mp4"));
    tone = media.filePath(QStringLiteral("tone.wav"));
    QVERIFY(makeClip(clip));
    QVERIFY(makeTone(tone));
}

void TestCliProgram::init() { QFile::remove(iniPath()); }

void TestCliProgram::cleanupTestCase()
{
    // The tests may have left their own settings file, so it goes first. When there was none at
    // the start, the folder ends up without one again.
    QFile::remove(iniPath());
    if (hadIni)
        writeFile(iniPath(), savedIni);
}

void TestCliProgram::optionsNameTheOutput_data()
{
    QTest::addColumn<QByteArray>("ini"); // empty: no settings file
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("code");

    const QByteArray none;
    QTest::newRow("built-in defaults") << none << QStringList() << defaultVideoCode;
    QTest::newRow("stereo") << none << QStringList{QStringLiteral("--stereo")}
                            << QStringLiteral("r24v14z1024a14m0c2");
    // A test encode puts a T in front of the code, so its output has a name of its own and does
    // not replace the full one.
    QTest::newRow("test") << none << QStringList{QStringLiteral("--test")}
                          << QStringLiteral("T") + defaultVideoCode;
    QTest::newRow("max side") << none << QStringList{QStringLiteral("--max-side"), QStringLiteral("1280")}
                              << QStringLiteral("r24v14z1280a14m0c1");
    QTest::newRow("max side, smallest")
        << none << QStringList{QStringLiteral("--max-side=640")} << QStringLiteral("r24v14z640a14m0c1");
    QTest::newRow("frame rate") << none << QStringList{QStringLiteral("--frame-rate"), QStringLiteral("15")}
                                << QStringLiteral("r15v14z1024a14m0c1");
    QTest::newRow("video quality") << none
                                   << QStringList{QStringLiteral("--video-quality"), QStringLiteral("10")}
                                   << QStringLiteral("r24v10z1024a14m0c1");
    QTest::newRow("audio quality") << none << QStringList{QStringLiteral("--audio-quality=8")}
                                   << QStringLiteral("r24v14z1024a8m0c1");
    QTest::newRow("volume boost") << none
                                  << QStringList{QStringLiteral("--volume-boost"), QStringLiteral("50")}
                                  << QStringLiteral("r24v14z1024a14m50c1");
    QTest::newRow("last of a pair wins")
        << none << QStringList{QStringLiteral("--stereo"), QStringLiteral("--mono")} << defaultVideoCode;
    // Each key changes its own part: rate=12 gives r12, vidq=3 gives v3, audq=5 gives a5, auda=20
    // gives m20 and mono=false gives c2. The longest side has no key here and stays at the
    // built-in 1024.
    QTest::newRow("settings file") << QByteArray("[conf]\nrate=12\nvidq=3\naudq=5\nauda=20\nmono=false\n")
                                   << QStringList() << QStringLiteral("r12v3z1024a5m20c2");
    // The vrez key is a position in a list of sizes and not a size: 0 stands for 1920, the
    // largest. The row below with vrez=99 ends at 640, so the list runs downwards.
    QTest::newRow("settings file: test and resolution")
        << QByteArray("[conf]\ntest=true\nvrez=0\n") << QStringList()
        << QStringLiteral("Tr24v14z1920a14m0c1");
    // An option given on the command line wins over the file for its own setting, in both
    // directions: 20 replaces rate=12, --mono undoes mono=false and --no-test undoes test=true.
    QTest::newRow("options over the settings file")
        << QByteArray("[conf]\nrate=12\nmono=false\ntest=true\n")
        << QStringList{QStringLiteral("--frame-rate=20"), QStringLiteral("--mono"),
                       QStringLiteral("--no-test")}
        << QStringLiteral("r20v14z1024a14m0c1");
    // Numbers outside the range move to the nearest end: 99 becomes a frame rate of 24, position
    // 99 the smallest side of 640, and -5 a boost of 0. The same mistake in an option is an error
    // instead, as the rows of usageErrors_data() show.
    QTest::newRow("settings file out of range") << QByteArray("[conf]\nrate=99\nvrez=99\nauda=-5\n")
                                                << QStringList() << QStringLiteral("r24v14z640a14m0c1");
    // What cannot be read as the key's type is the key's default, never its minimum.
    QTest::newRow("settings file garbage")
        << QByteArray("[conf]\nrate=abc\nvidq=abc\naudq=\nauda=loud\nvrez=big\ntest=maybe\nmono=perhaps\n")
        << QStringList() << defaultVideoCode;
    // Fractions are rounded to the nearest whole number and not cut off: 23.9 gives 24, 3.4 gives
    // 3, 5.5 gives 6 and 20.2 gives 20. The 0.4 for vrez becomes position 0, which is 1920.
    QTest::newRow("settings file fractions")
        << QByteArray("[conf]\nrate=23.9\nvidq=3.4\naudq=5.5\nauda=20.2\nvrez=0.4\n") << QStringList()
        << QStringLiteral("r24v3z1920a6m20c1");
    // Normalised outputs carry the target instead of the boost, which is then not used.
    QTest::newRow("--loudness") << QByteArray() << QStringList{QStringLiteral("--loudness")}
                                << QStringLiteral("r24v14z1024a14n16c1");
    // The target of -20 is written as n20, without its sign, in the place of the m part. The boost
    // of 50 leaves no trace in the name.
    QTest::newRow("--loudness, other target, boost given")
        << QByteArray()
        << QStringList{QStringLiteral("--loudness"), QStringLiteral("--lufs=-20"),
                       QStringLiteral("--volume-boost=50")}
        << QStringLiteral("r24v14z1024a14n20c1");
    QTest::newRow("settings file loudness") << QByteArray("[conf]\nloud=true\nlufs=-18\nauda=30\n")
                                            << QStringList() << QStringLiteral("r24v14z1024a14n18c1");
    // The boost in the file is ignored only while normalising is on. With --no-loudness over
    // loud=true, auda=30 counts again and shows as m30.
    QTest::newRow("settings file loudness, turned off")
        << QByteArray("[conf]\nloud=true\nauda=30\n") << QStringList{QStringLiteral("--no-loudness")}
        << QStringLiteral("r24v14z1024a14m30c1");
}

// Uses --print-commands to see the chosen name without encoding, so many combinations can be tried
// quickly. It reads the settings back from the output name inside the command, which works because
// the name spells out the settings in use.
void TestCliProgram::optionsNameTheOutput()
{
    QFETCH(QByteArray, ini);
    QFETCH(QStringList, options);
    QFETCH(QString, code);

    if (!ini.isEmpty())
        QVERIFY(writeFile(iniPath(), ini));
    QTemporaryDir out;
    QVERIFY(out.isValid());
    const Run run = runCli(QStringList{QStringLiteral("--print-commands")} + options +
                           QStringList{QStringLiteral("-o"), out.path(), clip});
    // Deleted before the checks, because a failing check returns from the function at once and
    // would leave the file in the build's folder.
    QFile::remove(iniPath());
    QCOMPARE(run.exitCode, 0);
    // The command moves the finished file to its name; nothing is encoded.
    const QByteArray finalName =
        QStringLiteral("'%1/clip 10 @%2.mp4'").arg(QDir::cleanPath(out.path()), code).toUtf8();
    // The quotes are part of what is looked for: the name holds a space and has to reach the shell
    // as one word. The " ||" after it shows that this is the end of the move, where the branch for
    // a failure begins.
    QVERIFY2(run.out.contains(" " + finalName + " ||"), run.out.constData());
    // The log's head inside a command holds line breaks of its own; the move ends each command once.
    QCOMPARE(run.out.count(" && mv -f -- "), 1);
    // A normalised file's command measures first and takes the values with sed; no other does.
    const bool normalised = code.contains(QLatin1Char('n'));
    // The letter n occurs in a code only as the loudness part, because the other letters are T, r,
    // v, z, a, m and c. Looking for it is therefore enough to tell the normalised rows.
    QCOMPARE(run.out.contains("print_format=json"), normalised);
    // The measuring pass prints its results as JSON, and the command picks out five values, each
    // into a shell variable of its own. The line after this one checks that no plain volume filter
    // is used on top of the normalising.
    QCOMPARE(run.out.count("=$(sed -n "), normalised ? 5 : 0);
    QVERIFY(!normalised || !run.out.contains("volume="));
    QVERIFY(QDir(out.path()).isEmpty());
}

// Two jobs work through three tones of 3, 1 and 2 seconds. The lengths differ so that the second
// file can end before the first, which is where the numbering and the lines of separate jobs could
// get mixed up.
void TestCliProgram::encodesSeveralAtOnce()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString in = root.filePath(QStringLiteral("in"));
    const QString out = root.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(in) && QDir().mkpath(out));
    QVERIFY(makeTone(in + QStringLiteral("/a.wav"), 3));
    QVERIFY(makeTone(in + QStringLiteral("/b.wav"), 1));
    QVERIFY(makeTone(in + QStringLiteral("/c.wav"), 2));

    const Run run = runCli({QStringLiteral("--jobs"), QStringLiteral("2"), QStringLiteral("-o"), out, in});
    QVERIFY2(run.exitCode == 0, run.err.constData());

    // Off a terminal each job has its own lines, the end one included, whichever ends first.
    const QString err = QString::fromUtf8(run.err);
    for (const char *line : {"[1/3] a.wav: started\n", "[2/3] b.wav: started\n", "[3/3] c.wav: started\n"})
        QVERIFY2(err.contains(QLatin1String(line)), run.err.constData());
    for (const char *name :
         {"[1/3] a.wav: encoded in ", "[2/3] b.wav: encoded in ", "[3/3] c.wav: encoded in "})
        QCOMPARE(err.count(QLatin1String(name)), 1);
    // The first two start before either ends.
    const int firstEnd =
        std::min(err.indexOf(QLatin1String("a.wav: encoded")), err.indexOf(QLatin1String("b.wav: encoded")));
    // Both end lines were found exactly once just above, so neither position in the minimum is -1.
    // Had the jobs run one after the other, "[2/3] b.wav: started" would come after the end of
    // a.wav.
    QVERIFY2(err.indexOf(QLatin1String("[2/3] b.wav: started")) < firstEnd, run.err.constData());
    QVERIFY2(err.contains(QLatin1String("3 encoded, 0 failed, 0 rejected, 0 skipped of 3 files")),
             run.err.constData());

    QStringList names;
    for (const char *base : {"a", "b", "c"}) {
        const QString name = QString::fromLatin1(base) + QStringLiteral(" @") + defaultAudioCode;
        names << name + QStringLiteral(".log") << name + QStringLiteral(".mp4");
        const QList<QByteArray> boxes = topLevelBoxes(out + QLatin1Char('/') + name + QStringLiteral(".mp4"));
        // The index box (moov) has to come before the media data (mdat), so that playback over a
        // network can start before the whole file is there. The contains() guards against -1,
        // which would count as being before mdat.
        QVERIFY2(boxes.contains("moov") && boxes.indexOf("moov") < boxes.indexOf("mdat"), qPrintable(name));
    }
    names.sort();
    // An exact list, so it also proves that no .part file is left and that the jobs did not write
    // to each other's names.
    QCOMPARE(filesUnder(out), names);
}

void TestCliProgram::usageErrors_data()
{
    // The rows are built before the test's folders exist, so they carry placeholders.
    // usageErrors() puts the real paths in.
    QTest::addColumn<QStringList>("arguments"); // @OUT: an existing folder, @IN: a media file
    QTest::addColumn<QString>("named");         // what stderr must name

    const QString out = QStringLiteral("@OUT");
    const QString in = QStringLiteral("@IN");
    const QString o = QStringLiteral("-o");
    // Everything but the option under test is correct here, so the error can only be about that
    // option.
    const auto withValue = [&](const char *option, const char *value) {
        return QStringList{QLatin1String(option), QLatin1String(value), o, out, in};
    };
    QTest::newRow("frame rate too low") << withValue("--frame-rate", "9") << QStringLiteral("'--frame-rate'");
    QTest::newRow("frame rate too high")
        << withValue("--frame-rate", "25") << QStringLiteral("'--frame-rate'");
    QTest::newRow("side off the step") << withValue("--max-side", "1000") << QStringLiteral("'--max-side'");
    QTest::newRow("side too large") << withValue("--max-side", "1984") << QStringLiteral("'--max-side'");
    QTest::newRow("video quality too high")
        << withValue("--video-quality", "21") << QStringLiteral("'--video-quality'");
    QTest::newRow("negative boost") << withValue("--volume-boost", "-1")
                                    << QStringLiteral("'--volume-boost'");
    // Read as a floating-point number this would be 10. The options take plain whole numbers, so
    // the notation itself is refused.
    QTest::newRow("not a number") << withValue("--audio-quality", "1e1")
                                  << QStringLiteral("'--audio-quality'");
    // The option has to come last: anywhere else the next argument would be taken as its value and
    // the error would be a different one.
    QTest::newRow("value missing") << QStringList{o, out, in, QStringLiteral("--frame-rate")}
                                   << QStringLiteral("'--frame-rate'");
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--fast"), o, out, in}
                                    << QStringLiteral("'--fast'");
    QTest::newRow("flag given a value")
        << QStringList{QStringLiteral("--mono=yes"), o, out, in} << QStringLiteral("'--mono'");
    QTest::newRow("no jobs") << withValue("--jobs", "0") << QStringLiteral("'--jobs'");
    QTest::newRow("too many jobs") << withValue("--jobs", "65") << QStringLiteral("'--jobs'");
    QTest::newRow("-0 without printing")
        << QStringList{QStringLiteral("-0"), o, out, in} << QStringLiteral("'-0'");
    QTest::newRow("no files") << QStringList{o, out} << QStringLiteral("no input");
    QTest::newRow("no output folder") << QStringList{in} << QStringLiteral("-o FOLDER");
    QTest::newRow("output folder missing")
        << QStringList{o, QStringLiteral("@OUT/not there"), in} << QStringLiteral("not there");
    QTest::newRow("output is a file") << QStringList{o, in, in} << QStringLiteral("not a folder");
    QTest::newRow("no media in what was given")
        << QStringList{o, out, QStringLiteral("@TEXTS")} << QStringLiteral("no media files");
}

void TestCliProgram::usageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, named);

    QTemporaryDir out;
    QVERIFY(out.isValid());
    QVERIFY(writeFile(out.filePath(QStringLiteral("nothing.txt")), "text"));
    // A folder holding no media file: a file given by name is taken whatever its ending, a folder's are not.
    QTemporaryDir texts;
    QVERIFY(texts.isValid());
    QVERIFY(writeFile(texts.filePath(QStringLiteral("notes.txt")), "text"));
    // Changes the row's arguments in place, which is fine because QFETCH gives the test a copy of
    // its own. A placeholder may be part of a longer argument, as in "@OUT/not there", so it is
    // replaced inside the text and not compared as a whole.
    for (QString &argument : arguments)
        argument.replace(QLatin1String("@OUT"), out.path())
            .replace(QLatin1String("@IN"), clip)
            .replace(QLatin1String("@TEXTS"), texts.path());
    // Taken after nothing.txt was written. Comparing with this list afterwards also notices a file
    // that the program removed, not just one that it added.
    const QStringList before = filesUnder(out.path());

    const Run run = runCli(arguments);
    // 2 is kept for a wrong command line. A run that was understood but had a file rejected or
    // failed ends with 1, so a script can tell the two apart.
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.startsWith("zorvencoder-cli: "), run.err.constData());
    QVERIFY2(QString::fromUtf8(run.err).contains(named), run.err.constData());
    QVERIFY(run.err.contains("--help"));
    // Messages about usage belong on standard error. A script that pipes the output into a shell
    // must receive nothing to run.
    QVERIFY(run.out.isEmpty());
    // Nothing made: neither the missing folder nor any output.
    QCOMPARE(filesUnder(out.path()), before);
    QVERIFY(!QFileInfo::exists(out.filePath(QStringLiteral("not there"))));
}

// Follows a folder through a whole real run: the order of the files, the lines on both channels,
// the names of the outputs, the head of each log and the streams inside each MP4. The inputs are
// one clip with a picture and two sounds, so both kinds of encode are covered.
void TestCliProgram::encodesInNaturalOrder()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString in = root.filePath(QStringLiteral("in"));
    const QString out = root.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(in + QStringLiteral("/sub")) && QDir().mkpath(out));
    QVERIFY(QFile::copy(clip, in + QStringLiteral("/clip 10.mp4")));
    QVERIFY(makeTone(in + QStringLiteral("/clip 9.wav"), 1));
    QVERIFY(makeTone(in + QStringLiteral("/sub/clip 2.wav"), 2));

    const Run run = runCli({QStringLiteral("-o"), out, in});
    QVERIFY2(run.exitCode == 0, run.err.constData());

    // Numbers compare as numbers, and a subfolder's files come where its name sorts, after "clip ...".
    const QStringList inputs{in + QStringLiteral("/clip 9.wav"), in + QStringLiteral("/clip 10.mp4"),
                             in + QStringLiteral("/sub/clip 2.wav")};
    // trimmed() takes off the last line break, which would otherwise give an extra empty entry.
    // With the size equal to the number of inputs, the loop below can use the same index for both
    // lists.
    const QList<QByteArray> lines = run.out.trimmed().split('\n');
    QCOMPARE(lines.size(), inputs.size());
    for (int i = 0; i < inputs.size(); ++i)
        QVERIFY2(lines.at(i).startsWith((inputs.at(i) + QStringLiteral(": ")).toUtf8()),
                 lines.at(i).constData());
    const QString err = QString::fromUtf8(run.err);
    QVERIFY2(err.indexOf(QLatin1String("[1/3] clip 9.wav")) >= 0 &&
                 err.indexOf(QLatin1String("[1/3] clip 9.wav")) <
                     err.indexOf(QLatin1String("[2/3] clip 10.mp4")) &&
                 err.indexOf(QLatin1String("[2/3] clip 10.mp4")) <
                     err.indexOf(QLatin1String("[3/3] clip 2.wav")),
             run.err.constData());
    QVERIFY2(err.contains(QLatin1String("3 encoded, 0 failed, 0 rejected, 0 skipped of 3 files")),
             run.err.constData());

    // Pairs an input with the code its output name must carry. A width and height of 0 stand for a
    // file without a picture, and the checks on the streams use the same rule.
    struct Expected
    {
        EncodeInput input;
        QString code;
    };
    const Expected expected[] = {
        {{inputs.at(0), QStringLiteral("clip 9"), 0, 0}, defaultAudioCode},
        {{inputs.at(1), QStringLiteral("clip 10"), 320, 180}, defaultVideoCode},
        {{inputs.at(2), QStringLiteral("clip 2"), 0, 0}, defaultAudioCode},
    };
    QStringList names;
    for (const Expected &job : expected) {
        const QString name = job.input.baseName + QStringLiteral(" @") + job.code;
        names << name + QStringLiteral(".log") << name + QStringLiteral(".mp4");
    }
    names.sort();
    QCOMPARE(filesUnder(out), names);

    for (const Expected &job : expected) {
        const QString base = out + QLatin1Char('/') + job.input.baseName + QStringLiteral(" @") + job.code;
        const QString mp4 = base + QStringLiteral(".mp4");
        // The log begins with exactly the command the window's run gives ffmpeg for the same settings.
        const QByteArray head = logHead(encoderArguments(job.input, EncodeSettings(), base));
        const QByteArray log = readAll(base + QStringLiteral(".log"));
        // On a mismatch the message shows the log up to 200 bytes past the expected head, enough
        // to see where the two part without printing all of ffmpeg's output.
        QVERIFY2(log.startsWith(head), log.left(head.size() + 200).constData());
        // Guards the check above: startsWith() is true for an empty text, so an empty head would
        // let any log pass.
        QVERIFY(head.startsWith("ffmpeg -hide_banner "));

        const QList<QByteArray> boxes = topLevelBoxes(mp4);
        QVERIFY2(boxes.contains("moov") && boxes.contains("mdat"), qPrintable(mp4));
        QVERIFY2(boxes.indexOf("moov") < boxes.indexOf("mdat"), qPrintable(mp4));

        const QJsonArray streams = streamsOf(mp4);
        // A picture adds a video stream to the one of sound, so the clip must give two streams and
        // the tones one. The loop then goes by the type of the stream and does not depend on which
        // comes first.
        QCOMPARE(streams.size(), job.input.width != 0 ? 2 : 1);
        for (const QJsonValue &value : streams) {
            const QJsonObject stream = value.toObject();
            if (stream.value(QStringLiteral("codec_type")).toString() == QLatin1String("video")) {
                QCOMPARE(stream.value(QStringLiteral("codec_name")).toString(), QStringLiteral("h264"));
                QCOMPARE(stream.value(QStringLiteral("profile")).toString(),
                         QStringLiteral("Constrained Baseline"));
                QCOMPARE(stream.value(QStringLiteral("pix_fmt")).toString(), QStringLiteral("yuv420p"));
                // The limit of 1024 only makes pictures smaller. The clip is 320 wide and has to
                // stay so.
                QCOMPARE(stream.value(QStringLiteral("width")).toInt(), 320);
            } else {
                QCOMPARE(stream.value(QStringLiteral("codec_type")).toString(), QStringLiteral("audio"));
                QCOMPARE(stream.value(QStringLiteral("codec_name")).toString(), QStringLiteral("aac"));
                QCOMPARE(stream.value(QStringLiteral("sample_rate")).toString(), QStringLiteral("48000"));
                QCOMPARE(stream.value(QStringLiteral("channels")).toInt(), 1);
            }
        }
    }
}

// Encodes a.wav alone, then gives the folder with a.wav and b.wav and --skip-existing. The first
// output must come through untouched while the second file is still encoded.
void TestCliProgram::skipExisting()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString in = root.filePath(QStringLiteral("in"));
    const QString out = root.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(in) && QDir().mkpath(out));
    QVERIFY(QFile::copy(tone, in + QStringLiteral("/a.wav")));
    QVERIFY(QFile::copy(tone, in + QStringLiteral("/b.wav")));

    const Run first = runCli({QStringLiteral("-o"), out, in + QStringLiteral("/a.wav")});
    QVERIFY2(first.exitCode == 0, first.err.constData());
    const QString a = out + QStringLiteral("/a @") + defaultAudioCode;
    const QFileInfo before(a + QStringLiteral(".mp4"));
    // The contents are kept as well as the size and the time, since a second encode with the same
    // settings could well give a file of the same size.
    const QByteArray bytes = readAll(before.filePath());
    // The log counts as part of the output. A program that opened the log before deciding to skip
    // would change its time even if it left the MP4 alone.
    const QDateTime logTime = QFileInfo(a + QStringLiteral(".log")).lastModified();
    QVERIFY(before.size() > 0);

    const Run second = runCli({QStringLiteral("--skip-existing"), QStringLiteral("-o"), out, in});
    QVERIFY2(second.exitCode == 0, second.err.constData());
    QVERIFY2(second.err.contains("a.wav: skipped: its output exists"), second.err.constData());
    QVERIFY2(!second.err.contains("b.wav: skipped"), second.err.constData());
    QVERIFY2(second.err.contains("1 encoded, 0 failed, 0 rejected, 1 skipped of 2 files"),
             second.err.constData());

    const QFileInfo after(a + QStringLiteral(".mp4"));
    QCOMPARE(after.lastModified(), before.lastModified());
    QCOMPARE(after.size(), before.size());
    QCOMPARE(readAll(after.filePath()), bytes);
    QCOMPARE(QFileInfo(a + QStringLiteral(".log")).lastModified(), logTime);
    QVERIFY(QFileInfo::exists(out + QStringLiteral("/b @") + defaultAudioCode + QStringLiteral(".mp4")));
}

void TestCliProgram::skipExistingKeepsTheNameTaken_data()
{
    // Folders l1, l2, ... each hold a video.wav; only l1's has been encoded before.
    QTest::addColumn<int>("folders");
    QTest::newRow("two folders") << 2;
    QTest::newRow("three folders") << 3;
}

// All inputs are called video.wav and want the same output name. The first one's output is there
// already, so it is skipped, but it must go on holding that name. If skipping freed it, the file
// in l2 would find "video @a14m0c1.mp4" and be skipped too, although it was never encoded.
void TestCliProgram::skipExistingKeepsTheNameTaken()
{
    QFETCH(int, folders);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString in = root.filePath(QStringLiteral("in"));
    const QString out = root.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    QStringList inputs;
    for (int i = 1; i <= folders; ++i) {
        const QString folder = in + QStringLiteral("/l%1").arg(i);
        QVERIFY(QDir().mkpath(folder));
        inputs << folder + QStringLiteral("/video.wav");
        QVERIFY(makeTone(inputs.last(), i));
    }

    const Run first = runCli({QStringLiteral("-o"), out, inputs.first()});
    QVERIFY2(first.exitCode == 0, first.err.constData());
    const QString base = out + QStringLiteral("/video @") + defaultAudioCode;
    const QByteArray firstOutput = readAll(base + QStringLiteral(".mp4"));
    const QByteArray firstLog = readAll(base + QStringLiteral(".log"));
    // Needed because readAll() gives "<missing>" for an absent file. Without this check the
    // comparison after the second run would also hold if the output had never been made.
    QVERIFY(!firstOutput.isEmpty() && firstOutput != "<missing>");

    const Run second = runCli({QStringLiteral("--skip-existing"), QStringLiteral("-o"), out, in});
    QVERIFY2(second.exitCode == 0, second.err.constData());
    const QString err = QString::fromUtf8(second.err);
    QCOMPARE(err.count(QLatin1String("skipped: its output exists")), 1);
    QVERIFY2(err.contains(QStringLiteral("[1/%1] video.wav: skipped: its output exists").arg(folders)),
             second.err.constData());
    // With three folders this reads "2 encoded, 0 failed, 0 rejected, 1 skipped of 3 files". The
    // skipped file is part of the total.
    QVERIFY2(err.contains(QStringLiteral("%1 encoded, 0 failed, 0 rejected, 1 skipped of %2 files")
                              .arg(folders - 1)
                              .arg(folders)),
             second.err.constData());

    // Each later file went to the name it would have had after l1's in one run, and nothing was written over.
    QCOMPARE(readAll(base + QStringLiteral(".mp4")), firstOutput);
    QCOMPARE(readAll(base + QStringLiteral(".log")), firstLog);
    QStringList expected{QStringLiteral("video @%1.log").arg(defaultAudioCode),
                         QStringLiteral("video @%1.mp4").arg(defaultAudioCode)};
    // The number in brackets is the same as the folder's: with three folders, l2 gives "video
    // @a14m0c1 (2)" and l3 "video @a14m0c1 (3)". The first name without a number belongs to l1, so
    // the count starts at 2.
    for (int i = 2; i <= folders; ++i) {
        const QString name = QStringLiteral("video @%1 (%2)").arg(defaultAudioCode).arg(i);
        expected << name + QStringLiteral(".log") << name + QStringLiteral(".mp4");
        const QString numbered = out + QLatin1Char('/') + name;
        const EncodeInput input{inputs.at(i - 1), QStringLiteral("video"), 0, 0};
        const QByteArray head = logHead(encoderArguments(input, EncodeSettings(), numbered));
        QVERIFY2(readAll(numbered + QStringLiteral(".log")).startsWith(head), head.constData());
        // Each tone is as many seconds long as its folder's number, so the output tells which input it holds.
        const QJsonObject format =
            QJsonDocument::fromJson(
                TestSupport::probeJson(numbered + QStringLiteral(".mp4"), {QStringLiteral("-show_format")}))
                .object()
                .value(QStringLiteral("format"))
                .toObject();
        // Rounded because encoded sound comes in blocks of fixed length and rarely ends exactly on
        // a second. The inputs differ by a whole second, so rounding cannot confuse them.
        QCOMPARE(qRound(format.value(QStringLiteral("duration")).toString().toDouble()), i);
    }
    expected.sort();
    QCOMPARE(filesUnder(out), expected);
}

void TestCliProgram::rejectedFiles_data()
{
    // One input beside the good tone; "make" is how: "random" bytes, "two tracks" of sound, or "missing".
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("make");
    QTest::addColumn<QString>("rejection");

    QTest::newRow("random bytes") << QStringLiteral("noise.mp4") << QStringLiteral("random")
                                  << QStringLiteral("rejected: could not read the file's information");
    // The rejection comes after the duration, because this file can be read and its information is
    // shown. The other rows fail before there is any information to show.
    QTest::newRow("two audio tracks") << QStringLiteral("two.mkv") << QStringLiteral("two tracks")
                                      << QStringLiteral("00:00:01 | rejected: more than one audio track");
    QTest::newRow("a path that does not exist")
        << QStringLiteral("typo.mp4") << QStringLiteral("missing") << QStringLiteral("rejected: not found");
    // Its probe would wait for a writer that never comes.
    QTest::newRow("a FIFO") << QStringLiteral("pipe.mp4") << QStringLiteral("fifo")
                            << QStringLiteral("rejected: not a regular file (a device, a FIFO or a socket)");
}

// Gives the program one bad input and one good one. The bad one must be explained and counted and
// make the exit code 1, but must not keep the good one from being encoded.
void TestCliProgram::rejectedFiles()
{
    QFETCH(QString, name);
    QFETCH(QString, make);
    QFETCH(QString, rejection);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString out = root.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    const QString bad = root.filePath(name);
    // Each way of making the bad input has its branch. "missing" matches none of them, so no file
    // is made and the path leads nowhere.
    if (make == QLatin1String("random")) {
        QByteArray bytes(64 * 1024, '\0');
        // A fixed start value gives the same bytes in every run, so a failure can be repeated. The
        // arithmetic wraps at 32 bits, which is defined for unsigned numbers, and the top byte is
        // used because the low bits of such a generator repeat after a few steps.
        quint32 state = 12345;
        for (char &byte : bytes) {
            state = state * 1103515245u + 12345u;
            byte = static_cast<char>(state >> 24);
        }
        QVERIFY(writeFile(bad, bytes));
    } else if (make == QLatin1String("two tracks")) {
        // Both inputs are the same sound, mapped one by one. Without the -map arguments ffmpeg
        // would choose a single audio stream and the file would be an acceptable one.
        const QString sound = QStringLiteral("sine=frequency=440:duration=1");
        QVERIFY(TestSupport::makeMedia(
            bad, {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), sound,
                  QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), sound,
                  QStringLiteral("-map"), QStringLiteral("0"), QStringLiteral("-map"), QStringLiteral("1")}));
    } else if (make == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(bad).constData(), 0600), 0);
    }

    const Run run = runCli({QStringLiteral("-o"), out, bad, tone});
    // 1 although one file was encoded: a single rejected input is enough for a script to notice.
    // The progress lines count differently from the summary, with "[1/1]" for the files that are
    // encoded and "of 2 files" for what was given.
    QCOMPARE(run.exitCode, 1);
    const QList<QByteArray> lines = run.out.trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    QCOMPARE(QString::fromUtf8(lines.at(0)),
             QDir::toNativeSeparators(bad) + QStringLiteral(": ") + rejection);
    QVERIFY2(lines.at(1).startsWith((tone + QStringLiteral(": 00:00:02 | Audio: ")).toUtf8()),
             lines.at(1).constData());
    // The good file is encoded all the same, the rejected one never started.
    QVERIFY2(run.err.contains("[1/1] tone.wav: encoded in "), run.err.constData());
    // The summary ends the output.
    QVERIFY2(QRegularExpression(QStringLiteral("\n1 encoded, 0 failed, 1 rejected, 0 skipped of 2 files in "
                                               "\\d\\d:\\d\\d:\\d\\d\n\\z"))
                 .match(QString::fromUtf8(run.err))
                 .hasMatch(),
             run.err.constData());
    const QString toneBase = QStringLiteral("tone @") + defaultAudioCode;
    QCOMPARE(filesUnder(out),
             (QStringList{toneBase + QStringLiteral(".log"), toneBase + QStringLiteral(".mp4")}));
}

void TestCliProgram::stopsOnSignal_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("exitCode");
    // The exit code follows the shell's convention of 128 plus the signal's number: SIGINT is 2
    // and gives 130, SIGTERM is 15 and gives 143, SIGHUP is 1 and gives 129.
    QTest::newRow("SIGINT") << int(SIGINT) << 130;
    QTest::newRow("SIGTERM") << int(SIGTERM) << 143;
    // A closed terminal or a dropped ssh session.
    QTest::newRow("SIGHUP") << int(SIGHUP) << 129;
}

// Stops the program while a job is running and checks that it ends by itself with the right code,
// takes its ffmpeg with it, removes the unfinished output and still prints the summary. A fake
// that hangs makes sure that the job cannot end before the signal arrives.
void TestCliProgram::stopsOnSignal()
{
    QFETCH(int, signal);
    QFETCH(int, exitCode);

    ProgramCopy copy;
    const QString out = copy.out();
    const QString pidFile = copy.file(QStringLiteral("ffmpeg.pid"));
    // The fake says where it is, starts the output as ffmpeg would and then never ends by itself.
    QVERIFY(copy.make(
        "append-pid " + TestSupport::fakeWord(pidFile) +
        "\nwrite-output partial\n"
        "stderr \"frame=   10 fps=0.0 q=28.0 size=       1kB time=00:00:00.50 bitrate=  16.4kbits/s "
        "speed=1.00x\\r\"\nhang\n"));

    QProcess cli;
    cli.start(copy.program(), oneJob + QStringList{QStringLiteral("-o"), out, tone});
    QVERIFY(cli.waitForStarted());

    const QString base = out + QStringLiteral("/tone @") + defaultAudioCode;
    // The pid is written before the part, so once both are there the fake is running.
    QTRY_VERIFY_WITH_TIMEOUT(notedPid(pidFile) > 0 && QFileInfo::exists(base + QStringLiteral(".mp4.part")),
                             30000);
    // Noted now, while the fake is known to run. Afterwards its number is needed to see whether it
    // is gone.
    const qint64 fakePid = notedPid(pidFile);

    QCOMPARE(::kill(static_cast<pid_t>(cli.processId()), signal), 0);
    const bool finished = cli.waitForFinished(30000);
    if (!finished) {
        cli.kill();
        cli.waitForFinished();
    }
    // Looked up and cleaned up before the first check on the result. A failing check leaves the
    // function, and a fake that hangs would then stay behind on the machine.
    const bool fakeGone = processGone(fakePid);
    if (!fakeGone)
        ::kill(static_cast<pid_t>(fakePid), SIGKILL);
    QVERIFY(finished);
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    QCOMPARE(cli.exitCode(), exitCode);
    QVERIFY2(fakeGone, "ffmpeg outlived the program");
    // Neither the .part file nor the log of the stopped job may remain, so the folder is as empty
    // as before the run.
    QCOMPARE(filesUnder(out), QStringList());
    // The killed job was neither done nor at fault, and the run still accounts for every file.
    const QByteArray err = cli.readAllStandardError();
    QVERIFY2(err.contains("[1/1] tone.wav: stopped after "), err.constData());
    QVERIFY2(!err.contains("encoded in") && !err.contains("failed after"), err.constData());
    QVERIFY2(err.contains("0 encoded, 0 failed, 0 rejected, 0 skipped, 1 stopped of 1 file in "),
             err.constData());
}

// Ctrl+Z stops the program and its ffmpeg, which the terminal cannot reach in its own process group; the
// shell's continue lets both go on.
void TestCliProgram::terminalStopTakesTheTools()
{
    ProgramCopy copy;
    const QString out = copy.out();
    const QString pidFile = copy.file(QStringLiteral("ffmpeg.pid"));
    QVERIFY(copy.make("append-pid " + TestSupport::fakeWord(pidFile) + "\nhang\n"));
    QProcess cli;
    cli.start(copy.program(), oneJob + QStringList{QStringLiteral("-o"), out, tone});
    QVERIFY(cli.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(notedPid(pidFile) > 0, 30000);
    const qint64 fakePid = notedPid(pidFile);

    QCOMPARE(::kill(static_cast<pid_t>(cli.processId()), SIGTSTP), 0);
    // 'T' is the state Linux gives for a process stopped by a signal. A SIGTSTP that the program
    // caught without stopping itself would leave another state here.
    QTRY_COMPARE_WITH_TIMEOUT(processState(cli.processId()), 'T', 30000);
    // The program sends its tools the stop before it stops itself, but each process enters the stopped state
    // only once it next runs: on a busy machine the low-priority ffmpeg may still be asleep here.
    QTRY_COMPARE_WITH_TIMEOUT(processState(fakePid), 'T', 30000);
    QCOMPARE(::kill(static_cast<pid_t>(cli.processId()), SIGCONT), 0);
    QTRY_VERIFY_WITH_TIMEOUT(processState(cli.processId()) != 'T', 30000);
    QTRY_VERIFY_WITH_TIMEOUT(processState(fakePid) != 'T', 30000);
    // Told on standard error: here a pipe, so a line each.
    QByteArray err;
    // The macro evaluates the condition repeatedly, and each round appends what has arrived since.
    // Reading into a fresh variable would lose "paused" once "resumed" came in a later piece, and
    // the order is checked next.
    QTRY_VERIFY_WITH_TIMEOUT((err += cli.readAllStandardError()).contains("resumed\n"), 30000);
    QVERIFY2(err.indexOf("paused\n") >= 0 && err.indexOf("paused\n") < err.indexOf("resumed\n"),
             err.constData());
    // A stop after it still ends the run as always.
    QCOMPARE(::kill(static_cast<pid_t>(cli.processId()), SIGINT), 0);
    const bool finished = cli.waitForFinished(30000);
    if (!finished) {
        cli.kill();
        cli.waitForFinished();
    }
    if (!processGone(fakePid))
        ::kill(static_cast<pid_t>(fakePid), SIGKILL);
    QVERIFY(finished);
    // 130 is 128 plus 2 for SIGINT, the same as without a pause before it.
    QCOMPARE(cli.exitCode(), 130);
}

// As nohup starts it: SIGHUP ignored before the program's first instruction.
class NohupProcess : public QProcess
{
protected:
    // Runs in the child between the fork and the start of the program. An ignored signal stays
    // ignored across exec, while a handler would be reset, so the program finds SIGHUP ignored
    // from the beginning.
    void setupChildProcess() override { ::signal(SIGHUP, SIG_IGN); }
};

// The counterpart to the SIGHUP row of stopsOnSignal(): when the signal was already ignored at the
// start, it must not end the run. If the program set its own handler regardless, the run would end
// with 129 and no output.
void TestCliProgram::ignoredHangupKeepsTheBatch()
{
    ProgramCopy copy;
    const QString out = copy.out();
    const QString pidFile = copy.file(QStringLiteral("ffmpeg.pid"));
    const QString release = copy.file(QStringLiteral("release"));
    // The job waits, its ffmpeg running, until the test has sent the signal; then the real ffmpeg encodes.
    QVERIFY(copy.make("append-pid " + TestSupport::fakeWord(pidFile) + "\nwait-for " +
                      TestSupport::fakeWord(release) + "\nrun " +
                      TestSupport::fakeWord(TestSupport::systemTool(QStringLiteral("ffmpeg"))) + "\n"));

    NohupProcess cli;
    cli.start(copy.program(), oneJob + QStringList{QStringLiteral("-o"), out, tone});
    QVERIFY(cli.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(notedPid(pidFile) > 0, 30000);
    // Sent once the fake has noted its number, so a job is in progress when the signal comes. The
    // release file follows only afterwards, so the job cannot have finished before it.
    QCOMPARE(::kill(static_cast<pid_t>(cli.processId()), SIGHUP), 0);
    writeFile(release, QByteArray());
    const bool finished = cli.waitForFinished(60000);
    if (!finished) {
        cli.kill();
        cli.waitForFinished();
    }
    QVERIFY(finished);
    const QByteArray err = cli.readAllStandardError();
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    QVERIFY2(cli.exitCode() == 0, err.constData());
    QVERIFY2(err.contains("1 encoded, 0 failed, 0 rejected, 0 skipped of 1 file in "), err.constData());
    const QString base = QStringLiteral("tone @") + defaultAudioCode;
    QCOMPARE(filesUnder(out), (QStringList{base + QStringLiteral(".log"), base + QStringLiteral(".mp4")}));
}

void TestCliProgram::keepsTheComputerAwake()
{
    FakeLoginBus bus;
    const QString error = bus.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    FakeLogin *login = bus.login();

    ProgramCopy copy;
    const QString out = copy.out();
    const QString whole = copy.file(QStringLiteral("whole.mp4"));
    const QString starts = copy.file(QStringLiteral("starts"));
    const QString go = copy.file(QStringLiteral("go"));
    const QString second = copy.file(QStringLiteral("tone 2.wav"));
    QVERIFY(writeFile(whole, TestSupport::wholeMp4()));
    QVERIFY(QFile::copy(tone, second));
    // A fake ffmpeg beside a copy of the program, as for a stop; each job waits for the test's word and then
    // leaves a whole output.
    QVERIFY(copy.make("append-last " + TestSupport::fakeWord(starts) + "\nwait-for " +
                      TestSupport::fakeWord(go) + "\ncopy-output " + TestSupport::fakeWord(whole) + "\n"));

    QProcess cli;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Points the program at the private bus. Otherwise it would ask the real login service, and
    // the test would depend on the machine it runs on.
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QString::fromUtf8(bus.address()));
    cli.setProcessEnvironment(environment);
    cli.start(copy.program(), oneJob + QStringList{QStringLiteral("-o"), out, tone, second});
    QVERIFY(cli.waitForStarted());

    // The first job is waiting: the lock is held.
    QTRY_VERIFY_WITH_TIMEOUT(login->lockOpen(), 30000);
    // The lock is taken as the run starts, which may be before the fake has written its line.
    QTRY_COMPARE_WITH_TIMEOUT(readAll(starts).count('\n'), 1, 30000);
    QCOMPARE(login->calls, 1);
    // The arguments of logind's Inhibit call are what, who, why and mode, so positions 0 and 3 are
    // the kind of lock and its strength. value() gives an empty result for a list that is too
    // short, so that fails the comparison and does not crash.
    QCOMPARE(login->lastArguments.value(0), QStringLiteral("sleep"));
    QCOMPARE(login->lastArguments.value(3), QStringLiteral("block"));

    // The file stays in place, so the second job finds it at once and does not wait again.
    QVERIFY(writeFile(go, QByteArray()));
    // The event loop runs while the program works, for the fake to answer.
    QVERIFY(QTest::qWaitFor([&] { return cli.state() == QProcess::NotRunning; }, 60000));
    const QByteArray err = cli.readAllStandardError();
    QVERIFY2(cli.exitStatus() == QProcess::NormalExit && cli.exitCode() == 0, err.constData());
    QVERIFY2(err.contains("2 encoded, 0 failed"), err.constData());
    // One lock for the whole run, not one a job, and let go of by its end.
    QCOMPARE(readAll(starts).count('\n'), 2);
    // Still one request after two jobs. The release is then waited for, as the bus may report it
    // slightly after the program has ended.
    QCOMPARE(login->calls, 1);
    QTRY_VERIFY(!login->lockOpen());
}

void TestCliProgram::printedCommandsRun_data()
{
    // What reads the printed commands, whether the program ends them with NUL (-0) rather than a line break,
    // and the file names, each of which a careless quoting would run as a command or take apart.
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("nulTerminated");
    QTest::addColumn<QStringList>("bases");

    // Each name breaks one kind of careless quoting: the apostrophe ends a single-quoted word, $(
    // ) and the backticks run a command, a leading dash looks like an option, and the Persian name
    // has bytes outside ASCII. `touch x` does no harm but leaves a file that anyFileNamedX()
    // finds.
    const QStringList hostile{QStringLiteral("it's"), QStringLiteral("$(touch x)"),
                              QStringLiteral("tick`touch x`"), QStringLiteral("-rf x"),
                              QString::fromUtf8("صدای آزمایشی ۲")};
    const QString parallel = QStringLiteral("parallel");
    // Keeps GNU parallel from printing its notice about citation, which would mix with the output
    // under test.
    const QString willCite = QStringLiteral("--will-cite");
    QTest::newRow("sh, a command per line") << QStringLiteral("/bin/sh") << QStringList() << false << hostile;
    // GNU parallel without -0 takes each line as a job, as `xargs -L1` or `while read` would: the log head's
    // line breaks may not appear in the printed text.
    QTest::newRow("parallel, a job per line") << parallel << QStringList{willCite} << false << hostile;
    // Only NUL-terminated commands can carry a name with a line break in it.
    QTest::newRow("parallel -0, a name with a line break")
        << parallel << QStringList{QStringLiteral("-0"), willCite} << true
        << hostile + QStringList{QStringLiteral("first\nsecond")};
}

// Lets a real shell or GNU parallel run the printed commands and checks that the results equal
// those of a direct run: same names, same start of the log, nothing else in the folder. If the
// reader is not installed, the row is skipped.
void TestCliProgram::printedCommandsRun()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(bool, nulTerminated);
    QFETCH(QStringList, bases);
    if (QStandardPaths::findExecutable(program).isEmpty())
        QSKIP("the program that reads the commands is not installed");

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString in = root.filePath(QStringLiteral("in"));
    const QString out = root.filePath(QStringLiteral("out"));
    const QString work = root.filePath(QStringLiteral("work"));
    QVERIFY(QDir().mkpath(in) && QDir().mkpath(out) && QDir().mkpath(work));
    for (const QString &base : bases)
        QVERIFY(QFile::copy(tone, in + QLatin1Char('/') + base + QStringLiteral(".wav")));

    QProcess cli;
    QProcess reader;
    cli.setWorkingDirectory(work);
    reader.setWorkingDirectory(work);
    // Connects the two processes as a shell's pipe would, so the text arrives without the test
    // touching it. It has to be set before either of them is started.
    cli.setStandardOutputProcess(&reader);
    reader.start(program, arguments);
    QStringList cliArguments{QStringLiteral("--print-commands"), QStringLiteral("-o"), out, in};
    // Position 1 is just behind --print-commands, which gives "--print-commands -0 -o OUT IN". The
    // -0 is refused without the printing option, as a row of usageErrors_data() shows.
    if (nulTerminated)
        cliArguments.insert(1, QStringLiteral("-0"));
    cli.start(cliPath(), cliArguments);
    QVERIFY(cli.waitForFinished(60000));
    QCOMPARE(cli.exitCode(), 0);
    // The reader gets the end of its input when the program exits, so it is waited for second. Its
    // limit is longer because the encoding happens there.
    QVERIFY(reader.waitForFinished(180000));
    QVERIFY2(reader.exitCode() == 0, reader.readAllStandardError().constData());

    QStringList expected;
    for (const QString &base : bases) {
        const QString name = base + QStringLiteral(" @") + defaultAudioCode;
        expected << name + QStringLiteral(".mp4") << name + QStringLiteral(".log");
        // Every byte of the name reached ffmpeg and the log as given.
        const EncodeInput input{in + QLatin1Char('/') + base + QStringLiteral(".wav"), base, 0, 0};
        const QByteArray head =
            logHead(encoderArguments(input, EncodeSettings(), out + QLatin1Char('/') + name));
        QVERIFY2(readAll(out + QLatin1Char('/') + name + QStringLiteral(".log")).startsWith(head),
                 head.constData());
        QVERIFY(QFileInfo(out + QLatin1Char('/') + name + QStringLiteral(".mp4")).size() > 0);
    }
    expected.sort();
    QCOMPARE(filesUnder(out), expected);
    // Searches the whole temporary folder and not just the working folder, in case a command had
    // changed the folder first.
    QVERIFY(!anyFileNamedX(root.path()));
}

void TestCliProgram::foldersLeaveOutHiddenAndOtherFiles()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString in = root.filePath(QStringLiteral("in"));
    const QString out = root.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(in + QStringLiteral("/sub")) && QDir().mkpath(in + QStringLiteral("/.hidden")) &&
            QDir().mkpath(out));
    // Every file holds the same good sound, so only its name or its place can leave it out.
    const QStringList taken{QStringLiteral("a 9.wav"), QStringLiteral("a 10.wav"), QStringLiteral("B 2.WAV"),
                            QStringLiteral("sub/a 1.wav")};
    // Each is left out for a different reason: a hidden file, a file in a hidden folder, a text
    // ending, no ending at all, and a media ending that is not the last. On the other side "B
    // 2.WAV" is taken, so the case of the ending does not matter.
    const QStringList left{QStringLiteral(".dot.wav"), QStringLiteral(".hidden/c.wav"),
                           QStringLiteral("notes.txt"), QStringLiteral("wav"),
                           QStringLiteral("sub/d.wav.bak")};
    for (const QString &name : taken + left)
        QVERIFY(QFile::copy(tone, in + QLatin1Char('/') + name));

    const Run run =
        runCli({QStringLiteral("--print-commands"), QStringLiteral("-0"), QStringLiteral("-o"), out, in});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QVERIFY(run.out.endsWith('\0'));
    // Each command ends with a NUL, the last one included. Splitting without taking that one off
    // would give an empty command at the end and a wrong count.
    const QList<QByteArray> commands = run.out.left(run.out.size() - 1).split('\0');
    QCOMPARE(commands.size(), taken.size());
    // Uses the same position in both lists, so this checks the order too: "a 9" before "a 10", the
    // capital B after the small a, and the subfolder last.
    for (int i = 0; i < taken.size(); ++i) {
        // The text before the first dot. That is the whole base name here because none of the
        // names taken has another dot.
        const QString base = QFileInfo(taken.at(i)).fileName().section(QLatin1Char('.'), 0, 0);
        const QByteArray input =
            (QLatin1Char('\'') + in + QLatin1Char('/') + taken.at(i) + QStringLiteral("'")).toUtf8();
        const QByteArray output = (QLatin1Char('\'') + out + QLatin1Char('/') + base + QStringLiteral(" @") +
                                   defaultAudioCode + QStringLiteral(".mp4'"))
                                      .toUtf8();
        QVERIFY2(commands.at(i).contains(" '-i' " + input + " ") && commands.at(i).contains(output),
                 commands.at(i).constData());
    }
    // With printed commands the files' lines go to stderr, in the same order.
    const QList<QByteArray> lines = run.err.trimmed().split('\n');
    QCOMPARE(lines.size(), taken.size());
    for (int i = 0; i < taken.size(); ++i)
        QVERIFY2(
            lines.at(i).startsWith((in + QLatin1Char('/') + taken.at(i) + QStringLiteral(": ")).toUtf8()),
            lines.at(i).constData());
}

// An output folder inside the input folder would feed finished files back into the next run. It is
// left out as a whole, with one line and one count, however many files it holds.
void TestCliProgram::outputFolderInWhatWasGiven()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString in = root.filePath(QStringLiteral("in"));
    const QString out = in + QStringLiteral("/out");
    QVERIFY(QDir().mkpath(out + QStringLiteral("/sub")));
    QVERIFY(QFile::copy(tone, in + QStringLiteral("/a.wav")));
    QVERIFY(QFile::copy(tone, out + QStringLiteral("/sub/b.wav")));

    // The output folder inside the folder given: left out, and said so and counted.
    const Run both = runCli({QStringLiteral("-o"), out, in});
    QVERIFY2(both.exitCode == 0, both.err.constData());
    QVERIFY2(both.err.contains((out + QStringLiteral(": skipped: the output folder itself\n")).toUtf8()),
             both.err.constData());
    // The two files of the total are a.wav and the output folder, which counts as one skipped
    // entry. The b.wav inside it is not counted on its own.
    QVERIFY2(both.err.contains("1 encoded, 0 failed, 0 rejected, 1 skipped of 2 files"),
             both.err.constData());
    QVERIFY(!QFileInfo::exists(out + QStringLiteral("/sub/b @") + defaultAudioCode + QStringLiteral(".mp4")));

    // Only a folder inside the output folder: nothing to take, which is no usage error.
    const Run inside = runCli({QStringLiteral("-o"), out, out + QStringLiteral("/sub")});
    // 1 and not 2: the command line was right, there was just nothing left to do. For the same
    // reason the message must not point to --help, which usageErrors() does expect.
    QCOMPARE(inside.exitCode, 1);
    QVERIFY2(
        inside.err.contains((out + QStringLiteral("/sub: skipped: the output folder itself\n")).toUtf8()),
        inside.err.constData());
    QVERIFY2(inside.err.contains("nothing to encode"), inside.err.constData());
    QVERIFY2(!inside.err.contains("--help"), inside.err.constData());
}

void TestCliProgram::endsWhenNothingCanBeTaken_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("paths"); // missing ones, each named on its own line
    QTest::newRow("two missing paths") << QStringList() << 2;
    QTest::newRow("one missing path") << QStringList() << 1;
    QTest::newRow("two missing paths, printing commands")
        << QStringList{QStringLiteral("--print-commands")} << 2;
}

// Gives only paths that do not exist. The program must reject each one and end with 1, even though
// no job ever starts whose end could finish the run.
void TestCliProgram::endsWhenNothingCanBeTaken()
{
    QFETCH(QStringList, options);
    QFETCH(int, paths);

    QTemporaryDir out;
    QVERIFY(out.isValid());
    QStringList arguments = options + QStringList{QStringLiteral("-o"), out.path()};
    for (int i = 0; i < paths; ++i)
        arguments << QStringLiteral("/nonexistent/%1.mp4").arg(i);
    // A script on an empty or mistyped glob must get its answer, not wait for ever: the bound only ends a
    // program that hangs.
    QProcess cli;
    cli.start(cliPath(), arguments);
    const bool ended = cli.waitForFinished(60000);
    if (!ended) {
        cli.kill();
        cli.waitForFinished();
    }
    QVERIFY2(ended, "the program did not end by itself");
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    QCOMPARE(cli.exitCode(), 1);
    // The line for each file normally goes to standard output. With --print-commands that channel
    // is kept for the commands, so the same lines go to standard error.
    const QByteArray lines = options.isEmpty() ? cli.readAllStandardOutput() : cli.readAllStandardError();
    QCOMPARE(lines.count(": rejected: not found\n"), paths);
    // The text stops at "file" without an s, so it fits "of 1 file" as well as "of 2 files". The
    // number stands twice in the pattern, and a single arg() fills both places.
    if (options.isEmpty())
        QVERIFY(cli.readAllStandardError().contains(
            QStringLiteral("0 encoded, 0 failed, %1 rejected, 0 skipped of %1 file").arg(paths).toUtf8()));
    QVERIFY(QDir(out.path()).isEmpty());
}

void TestCliProgram::lineModeRefusesLineBreaks_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<bool>("refused");

    // Cut at the break, the rest of the line would run `touch x` as a command of its own.
    QTest::newRow("new line") << QStringLiteral("a\n$(touch x)") << true;
    // A carriage return is refused just like a line feed, although a shell would not end the line
    // there.
    QTest::newRow("carriage return") << QStringLiteral("b\r$(touch x)") << true;
    QTest::newRow("quotes") << QStringLiteral("it's \"said\"") << false;
    QTest::newRow("dollar") << QStringLiteral("$(touch x) ${HOME}") << false;
    QTest::newRow("backticks") << QStringLiteral("tick`touch x`") << false;
    QTest::newRow("leading dash") << QStringLiteral("-rf x") << false;
    QTest::newRow("Persian") << QString::fromUtf8("صدای آزمایشی ۲") << false;
}

// Prints the commands one to a line for two files, a plain one and the row's. A name with a break
// in it must be rejected while the plain one is still printed. Whatever was printed is then run by
// sh and by GNU parallel, to show that no part of a name is taken for a command.
void TestCliProgram::lineModeRefusesLineBreaks()
{
    QFETCH(QString, base);
    QFETCH(bool, refused);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString in = root.filePath(QStringLiteral("in"));
    const QString out = root.filePath(QStringLiteral("out"));
    const QString work = root.filePath(QStringLiteral("work"));
    QVERIFY(QDir().mkpath(in) && QDir().mkpath(out) && QDir().mkpath(work));
    QVERIFY(QFile::copy(tone, in + QStringLiteral("/plain.wav")));
    QVERIFY(QFile::copy(tone, in + QLatin1Char('/') + base + QStringLiteral(".wav")));

    const Run printed = runCli({QStringLiteral("--print-commands"), QStringLiteral("-o"), out, in});
    // With a refused name the exit code is 1, the message mentions -0 as the way to print such
    // names, and one command remains for plain.wav. Otherwise there are two commands, which means
    // two line breaks, one at the end of each.
    QCOMPARE(printed.exitCode, refused ? 1 : 0);
    QCOMPARE(printed.err.contains("-0"), refused);
    QCOMPARE(printed.out.count('\n'), refused ? 1 : 2);
    if (refused) {
        // The message cannot hold the name as it is, since a break would split the line.
        // printableText() gives the form in which the program shows it.
        const QByteArray line =
            (printableText(in + QLatin1Char('/') + base) + QStringLiteral(".wav: rejected: ")).toUtf8();
        QVERIFY2(printed.err.contains(line), printed.err.constData());
    }

    QStringList expected;
    for (const QString &name : {QStringLiteral("plain"), base}) {
        if (name == base && refused)
            continue;
        expected << name + QStringLiteral(" @") + defaultAudioCode + QStringLiteral(".log")
                 << name + QStringLiteral(" @") + defaultAudioCode + QStringLiteral(".mp4");
    }
    expected.sort();
    // Read one command a line, as sh and GNU parallel's default mode do.
    const QList<QStringList> readers{{QStringLiteral("/bin/sh")},
                                     {QStringLiteral("parallel"), QStringLiteral("--will-cite")}};
    for (const QStringList &reader : readers) {
        // sh comes first in the list, so its checks have been made by the time an absent GNU
        // parallel skips the rest.
        if (QStandardPaths::findExecutable(reader.first()).isEmpty())
            QSKIP("the program that reads the commands is not installed");
        // Emptied for each reader, so the files found afterwards are its own work and not those of
        // the one before.
        QVERIFY(QDir(out).removeRecursively() && QDir().mkpath(out));
        QProcess process;
        process.setWorkingDirectory(work);
        process.start(reader.first(), reader.mid(1));
        QVERIFY(process.waitForStarted());
        process.write(printed.out);
        // Closing the channel is the end of the input for the reader. Without it, it would wait
        // for more commands until the time limit.
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(180000));
        QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
        QCOMPARE(filesUnder(out), expected);
        QVERIFY2(!anyFileNamedX(root.path()), qPrintable(reader.first()));
    }
}

void TestCliProgram::stopOnParallelLeavesNoPart_data()
{
    // How the stop reaches GNU parallel, which then stops its jobs with its default sequence: TERM, and KILL
    // a few hundred milliseconds later.
    QTest::addColumn<bool>(
        "toGroup"); // as a terminal's Ctrl-C does, to every process of the foreground group
    QTest::addColumn<int>("signal");
    QTest::newRow("Ctrl-C") << true << int(SIGINT);
    QTest::newRow("SIGTERM to parallel") << false << int(SIGTERM);
}

// The cleaning up after a stop lies in the printed shell command here, since the program itself
// has long ended. A real ffmpeg is interrupted in the middle of an encode, and its partial file
// has to be gone before parallel's KILL could prevent that.
void TestCliProgram::stopOnParallelLeavesNoPart()
{
    QFETCH(bool, toGroup);
    QFETCH(int, signal);
    if (QStandardPaths::findExecutable(QStringLiteral("parallel")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("setsid")).isEmpty())
        QSKIP("GNU parallel or setsid is not installed");

    // Long enough for the real ffmpeg to be in the middle of it when the stop comes.
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString input = root.filePath(QStringLiteral("long.mp4"));
    const QString out = root.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    QVERIFY(TestSupport::makeMedia(
        input, {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                QStringLiteral("testsrc2=size=1280x720:rate=24:duration=60"), QStringLiteral("-c:v"),
                QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
                QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")}));

    // The README's recipe as printed.
    const Run printed =
        runCli({QStringLiteral("--print-commands"), QStringLiteral("-0"), QStringLiteral("-o"), out, input});
    QVERIFY2(printed.exitCode == 0, printed.err.constData());
    QProcess parallel;
    parallel.setWorkingDirectory(root.path());
    // In a session of its own, so that a signal to its group reaches its jobs and nothing of the test's.
    parallel.start(QStringLiteral("setsid"),
                   {QStringLiteral("parallel"), QStringLiteral("-0"), QStringLiteral("--will-cite")});
    QVERIFY(parallel.waitForStarted());
    parallel.write(printed.out);
    parallel.closeWriteChannel();

    const QString part = out + QStringLiteral("/long @") + defaultVideoCode + QStringLiteral(".mp4.part");
    // Waits for a size above 0 and not just for the file, so ffmpeg is known to be writing. The
    // long limit leaves room for a slow machine.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(part).size() > 0, 120000);
    // setsid replaces itself with parallel when it does not lead a process group, as is the case
    // for a child of QProcess. This number is therefore parallel's own and at the same time that
    // of its new group.
    const pid_t pid = static_cast<pid_t>(parallel.processId());
    // A negative number sends the signal to the whole process group, so the shells and ffmpeg get
    // it directly too. With the positive one only parallel hears of it and has to stop its jobs
    // itself.
    QCOMPARE(::kill(toGroup ? -pid : pid, signal), 0);
    const bool ended = parallel.waitForFinished(60000);
    if (!ended)
        ::kill(-pid, SIGKILL);
    QVERIFY(ended);

    QVERIFY2(!QFileInfo::exists(part), "the stopped job left its partial output");
    // chopped(5) takes ".part" off and leaves the final name. An output there would mean that the
    // unfinished file had been moved into place as if it were complete.
    QVERIFY(!QFileInfo::exists(part.chopped(5)));
    // Retried for a while, as processes that have been told to end may take a moment to go. An
    // ffmpeg that survived would be found by the .part path among its arguments.
    QTRY_COMPARE_WITH_TIMEOUT(processesNaming(part), QList<qint64>(), 30000);
}

void TestCliProgram::jobEndLines_data()
{
    // What the fake ffmpeg does with a thirty-second input, and the job's end line, as a pattern.
    QTest::addColumn<QByteArray>("encoder");
    QTest::addColumn<QString>("end");
    QTest::addColumn<int>("exitCode");

    // A progress line as ffmpeg writes it, with the seconds left open. The rows put 12 or 30
    // there, and the input lasts 30, so the first is too short and the second is complete. They
    // work on copies because replace() changes the array itself.
    const QByteArray report = "stderr \"size=  9kB time=00:00:%1.00 bitrate=1.0kbits/s speed=2x\\r\"\n";
    // @WHOLE stands for the path of a complete MP4, which is known only in jobEndLines(). The fake
    // copies that file as its output, so only the reported time decides about the warning.
    const QByteArray whole = "copy-output @WHOLE\nexit 0\n";
    const QString killed = QStringLiteral(
        "failed after 00:00:\\d\\d: ffmpeg ended unexpectedly \\(killed or crashed\\); see the log\n");
    // Being killed and crashing lead to the same message, so both rows share the pattern. An
    // output that is too short is just a warning, and its row expects exit code 0.
    QTest::newRow("killed") << QByteArray("write-output partial\nkilled\n") << killed << 1;
    QTest::newRow("crashed") << QByteArray("write-output partial\ncrash\n") << killed << 1;
    QTest::newRow("output shorter than the input")
        << QByteArray(report).replace("%1", "12") + whole
        << QStringLiteral("encoded in 00:00:\\d\\d; warning: the output is shorter than the input\n") << 0;
    QTest::newRow("output as long as the input")
        << QByteArray(report).replace("%1", "30") + whole << QStringLiteral("encoded in 00:00:\\d\\d\n") << 0;
}

void TestCliProgram::jobEndLines()
{
    QFETCH(QByteArray, encoder);
    QFETCH(QString, end);
    QFETCH(int, exitCode);

    ProgramCopy copy;
    const QString out = copy.out();
    const QString whole = copy.file(QStringLiteral("whole.mp4"));
    const QString input = copy.file(QStringLiteral("long.wav"));
    QVERIFY(writeFile(whole, TestSupport::wholeMp4()));
    // Has to stay at 30 seconds, because the times in the rows are chosen against this length.
    QVERIFY(makeTone(input, 30));
    // A fake ffmpeg beside a copy of the program, ffprobe from the PATH.
    QVERIFY(copy.make(encoder.replace("@WHOLE", TestSupport::fakeWord(whole))));

    QProcess cli;
    cli.start(copy.program(), {QStringLiteral("-o"), out, input});
    QVERIFY(cli.waitForFinished(120000));
    const QString err = QString::fromUtf8(cli.readAllStandardError());
    QVERIFY2(cli.exitStatus() == QProcess::NormalExit && cli.exitCode() == exitCode, qPrintable(err));
    // The row's text is used as a pattern and not escaped, which is why it writes its brackets
    // with backslashes. The start ties it to the beginning of a line, and the line break at its
    // end keeps the row without a warning from matching a line that has one.
    QVERIFY2(QRegularExpression(QStringLiteral("(^|\n)\\[1/1\\] long\\.wav: ") + end).match(err).hasMatch(),
             qPrintable(err));
}

// Puts a tiny disk over the output folder and fills it before the program starts. Both files must
// fail with the reason in their own line, and the second one must be tried even though the first
// has failed.
void TestCliProgram::diskFullAtStart()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString out = root.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    // Declared after `root`, so it is unmounted before the temporary folder is deleted.
    SmallDisk disk(out);
    if (!disk.isMounted())
        QSKIP("a tmpfs could not be mounted");
    QVERIFY(disk.fill());
    const QString second = root.filePath(QStringLiteral("tone 2.wav"));
    QVERIFY(QFile::copy(tone, second));

    const Run run = runCli({QStringLiteral("-o"), out, tone, second});
    QCOMPARE(run.exitCode, 1);
    // The log could not be written, so the line itself says why; the run goes on with the next file.
    for (const char *name : {"[1/2] tone.wav", "[2/2] tone 2.wav"})
        QVERIFY2(QRegularExpression(
                     QRegularExpression::escape(QLatin1String(name)) +
                     QStringLiteral(": failed after 00:00:\\d\\d: the output folder's disk is full\n"))
                     .match(QString::fromUtf8(run.err))
                     .hasMatch(),
                 run.err.constData());
    QVERIFY2(run.err.contains("0 encoded, 2 failed, 0 rejected, 0 skipped of 2 files"), run.err.constData());
    // An empty log may remain, because creating a file can still work on a disk that has no room
    // for contents. What must not remain is an MP4 or a .part file, so everything but the filler
    // has to end in .log.
    QStringList left = filesUnder(out);
    left.removeAll(QStringLiteral("filler"));
    for (const QString &file : left)
        QVERIFY2(file.endsWith(QLatin1String(".log")), qPrintable(file));
}

void TestCliProgram::undecodableNames_data()
{
    QTest::addColumn<bool>("inFolder"); // the folder is given, or the file itself
    QTest::newRow("in a folder") << true;
    QTest::newRow("as an argument") << false;
}

// One input has a name that is not valid UTF-8 and is met once while a folder is read and once as
// an argument. It must be rejected with a message that shows the bad byte, and the good file
// beside it must be encoded.
void TestCliProgram::undecodableNames()
{
    QFETCH(bool, inFolder);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString in = root.filePath(QStringLiteral("in"));
    const QString out = root.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(in) && QDir().mkpath(out));
    QVERIFY(QFile::copy(tone, in + QStringLiteral("/good.wav")));
    // "café.wav" in Latin-1: the é is the byte E9, which UTF-8 cannot read.
    QVERIFY(copyToRawName(tone, QFile::encodeName(in) + "/caf\xe9.wav"));

    QProcess cli;
    // In the second case the shell gets the program, the output folder and the input folder as $0,
    // $1 and $2, and printf makes the byte from its octal form: 351 is 3 * 64 + 5 * 8 + 1 = 233,
    // or E9. The exec puts the program in the shell's place, so the exit code checked below is the
    // program's.
    if (inFolder) {
        cli.start(cliPath(), {QStringLiteral("-o"), out, in});
    } else {
        // Only a shell can hand the program an argument that is not valid UTF-8.
        cli.start(
            QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"),
             QStringLiteral("exec \"$0\" -o \"$1\" \"$2/good.wav\" \"$(printf '%s/caf\\351.wav' \"$2\")\""),
             cliPath(), out, in});
    }
    QVERIFY(cli.waitForFinished(120000));
    const QByteArray err = cli.readAllStandardError();
    QVERIFY2(cli.exitStatus() == QProcess::NormalExit && cli.exitCode() == 1, err.constData());
    const QByteArray lines = cli.readAllStandardOutput();
    // The backslash and xe9 are four ordinary characters here: the program writes the byte out in
    // this form, so that its own output stays valid UTF-8.
    const QByteArray rejected =
        (in + QStringLiteral("/caf\\xe9.wav: rejected: the file's name is not valid UTF-8; rename it\n"))
            .toUtf8();
    // The rejected file has the first line in both cases, even in the one where the shell names
    // good.wav before it.
    QVERIFY2(lines.startsWith(rejected), lines.constData());
    QCOMPARE(lines.count('\n'), 2);
    QVERIFY2(err.contains("1 encoded, 0 failed, 1 rejected, 0 skipped of 2 files"), err.constData());
    QCOMPARE(filesUnder(out),
             (QStringList{QStringLiteral("good @") + defaultAudioCode + QStringLiteral(".log"),
                          QStringLiteral("good @") + defaultAudioCode + QStringLiteral(".mp4")}));
}

QTEST_GUILESS_MAIN(TestCliProgram)
#include "tst_cliprogram.moc"
