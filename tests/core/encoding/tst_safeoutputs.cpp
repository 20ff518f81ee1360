#include "core/encoding/encodejob.h"
#include "core/encoding/encodercommand.h"
#include "core/encoding/encoderun.h"
#include "core/encoding/jobcount.h"
#include "core/encoding/mp4check.h"
#include "core/filelist/filelist.h"
#include "core/filelist/probequeue.h"
#include "core/settings/encodesettings.h"
#include "core/system/platform.h"
#include "core/texts.h"

#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using TestSupport::writeFile;

constexpr int timeout = 30000;
// Real encodes: generous, as the machine may be busy with other builds.
constexpr int encodeTimeout = 120000;

// Where a job writes: a folder as it should be, or one of the ways a folder fails.
enum class Folder
{
    Plain,
    Missing,     // removed before the start
    ReadOnly,    // a read-only bind mount: root ignores permission bits
    Full,        // a tmpfs far smaller than the first output
    FullAtStart, // a tmpfs that a file of its own has filled before the run
};

using TestSupport::fakeWord;
using TestSupport::readAll;

const auto lines = TestSupport::fileLines;

using TestSupport::filesIn;

using TestSupport::words;

// Directives for a fake ffmpeg that notes every start (its last argument, the output file) in `starts`, its
// process id in `pidFile`, and then acts out `body`.
QByteArray fakeEncoder(const QString &starts, const QString &pidFile, const QByteArray &body)
{
    return "append-last " + fakeWord(starts) + "\nappend-pid " + fakeWord(pidFile) + "\n" + body;
}

// The system's ffmpeg in the same process, so that the fake's notes hold for it too.
QByteArray realEncoder() { return "run " + fakeWord(TestSupport::systemTool(QStringLiteral("ffmpeg"))); }

// The system's ffmpeg reading its input at the input's own pace: the job is surely still under way when the
// test acts on it.
QByteArray slowRealEncoder()
{
    return "run " + fakeWord(TestSupport::systemTool(QStringLiteral("ffmpeg"))) + " -re";
}

// Makes the output a copy of `file`.
QByteArray copyOutput(const QString &file) { return "copy-output " + fakeWord(file) + "\n"; }

// What a fake ffmpeg says of a whole three seconds: without it the run takes the output for a short one.
const QByteArray fullTime = "stderr \"size=9kB time=00:00:03.00 bitrate=1.0kbits/s\\r\"\n";

// Reports a second of progress, leaves an empty output and works until it is killed.
const QByteArray hangingBody = "truncate-output\n"
                               "stderr \"frame=    1 size=0kB time=00:00:01.00 bitrate=1.0kbits/s\\r\"\n"
                               "hang\n";

// The process ids of this test's children that are still alive (zombies are ended processes not yet reaped
// by QProcess).
QList<int> liveChildren()
{
    QList<int> pids;
    const QByteArray self = QByteArray::number(QCoreApplication::applicationPid());
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : entries) {
        bool number = false;
        const int pid = name.toInt(&number);
        if (!number)
            continue;
        const QByteArray stat = readAll(QStringLiteral("/proc/%1/stat").arg(pid));
        const int close = stat.lastIndexOf(')');
        if (close < 0)
            continue;
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        if (fields.size() > 1 && fields.at(1) == self && fields.at(0) != "Z")
            pids << pid;
    }
    return pids;
}

using TestSupport::processAlive;

// The process id of the job that started last.
// Waits until the process has ended without running the event loop, so that the run has not heard of it.
bool waitForEnd(qint64 pid)
{
    const int fd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
    // Gone already: reaped as it ended.
    if (fd < 0)
        return errno == ESRCH;
    pollfd ended{fd, POLLIN, 0};
    const bool gone = ::poll(&ended, 1, timeout) == 1;
    ::close(fd);
    return gone;
}

int pidIn(const QString &pidFile) { return lines(pidFile).value(lines(pidFile).size() - 1).toInt(); }

double duration(const QString &file)
{
    const QJsonObject report =
        QJsonDocument::fromJson(TestSupport::probeJson(file, {QStringLiteral("-show_format")})).object();
    return report.value(QStringLiteral("format"))
        .toObject()
        .value(QStringLiteral("duration"))
        .toString()
        .toDouble();
}

using TestSupport::allProbed;

bool run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(timeout) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// Mounts that a test makes and that go again with it, whichever way the test ends.
class Mounts
{
public:
    Mounts() = default;
    Mounts(const Mounts &) = delete;
    Mounts &operator=(const Mounts &) = delete;
    ~Mounts()
    {
        for (auto it = points.crbegin(); it != points.crend(); ++it)
            run(QStringLiteral("umount"), {*it});
    }

    bool tmpfs(const QString &folder, const QString &size)
    {
        if (!run(QStringLiteral("mount"),
                 {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                  QStringLiteral("size=") + size, QStringLiteral("tmpfs"), folder}))
            return false;
        points << folder;
        return true;
    }

    bool readOnly(const QString &folder)
    {
        if (!run(QStringLiteral("mount"), {QStringLiteral("--bind"), folder, folder}))
            return false;
        points << folder;
        return run(QStringLiteral("mount"),
                   {QStringLiteral("-o"), QStringLiteral("remount,bind,ro"), folder});
    }

private:
    QStringList points;
};

// Fills the file system that holds `folder` with one file of that name, page by page, until nothing more
// fits.
bool fill(const QString &file)
{
    QFile filler(file);
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray page(4096, 'f');
    while (filler.write(page) == page.size()) {
    }
    return filler.size() > 0;
}

struct Media
{
    QString path;
    QString base; // the output's name without its extension, with the default settings
};

} // namespace

Q_DECLARE_METATYPE(Folder)

class SafeOutputsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void jobEnds_data();
    void jobEnds();
    void killedFromOutside_data();
    void killedFromOutside();
    void stopAsJobEnds_data();
    void stopAsJobEnds();
    void restartKeepsFinishedOutput();
    void reservedNamesLeftAlone();
    void longNames_data();
    void longNames();
    void hangingProbe();
    void movedFolder_data();
    void movedFolder();
    void twoRealJobsAtOnce();
    void stopKillsWhatFfmpegStarted();
    void partWrittenByAnotherJob();
    void linksAtTheJobsNames_data();
    void linksAtTheJobsNames();

private:
    QString mediaPath(const QString &name) const { return media.path() + QLatin1Char('/') + name; }

    QTemporaryDir media;
    QHash<QString, Media> inputs;
    // What a fake ffmpeg writes for a job that succeeds: a whole MP4, its index first.
    QString wholeOutput;
    // A whole MP4 whose index comes after its data.
    QString dataFirstOutput;
    // A 16-byte "mdat" box and nothing else: the data without its index.
    QString dataOnlyOutput;
};

void SafeOutputsTest::initTestCase()
{
    QVERIFY(media.isValid());
    QVERIFY2(!TestSupport::systemTool(QStringLiteral("ffmpeg")).isEmpty(), "the system's ffmpeg is needed");
    QVERIFY2(!TestSupport::systemTool(QStringLiteral("ffprobe")).isEmpty(), "the system's ffprobe is needed");

    const auto lavfi = [](const QString &source) {
        return QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), source};
    };
    const auto video = [&](int seconds) {
        return lavfi(QStringLiteral("testsrc2=size=160x90:rate=10:duration=%1").arg(seconds)) +
               lavfi(QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(seconds)) +
               words("-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -ac 1");
    };
    const auto add = [&](const QString &key, const QString &file, const QStringList &arguments,
                         const QString &code) {
        const QString path = mediaPath(file);
        if (!TestSupport::makeMedia(path, arguments))
            return false;
        inputs.insert(key, {path, QFileInfo(path).completeBaseName() + code});
        return true;
    };
    const QString videoCode = QStringLiteral(" @r24v14z1024a14m0c1");
    const QString audioCode = QStringLiteral(" @a14m0c1");
    const QStringList tone = lavfi(QStringLiteral("sine=frequency=440:sample_rate=44100:duration=3"));
    // Noise does not compress: 30 seconds of it are far more than the small file system holds.
    const QStringList noise =
        lavfi(QStringLiteral("anoisesrc=duration=30:sample_rate=44100")) + words("-ac 1");

    QVERIFY(add(QStringLiteral("clip"), QStringLiteral("clip.mp4"), video(2), videoCode));
    QVERIFY(add(QStringLiteral("long"), QStringLiteral("long.mp4"), video(10), videoCode));
    QVERIFY(add(QStringLiteral("tone"), QStringLiteral("tone.wav"), tone, audioCode));
    QVERIFY(add(QStringLiteral("tone2"), QStringLiteral("tone2.wav"), tone, audioCode));
    QVERIFY(add(QStringLiteral("noise"), QStringLiteral("noise.wav"), noise, audioCode));
    QVERIFY(add(QStringLiteral("noise2"), QStringLiteral("noise2.wav"), noise, audioCode));
    // Ten seconds cut to 40 %: Matroska states its duration in its head, so the probe still says ten; an
    // MPEG transport stream has no such field and the probe measures what is left.
    QVERIFY(add(QStringLiteral("cutMkv"), QStringLiteral("cutmkv.mkv"), video(10), videoCode));
    QVERIFY(add(QStringLiteral("cutTs"), QStringLiteral("cutts.ts"), video(10), videoCode));
    for (const char *key : {"cutMkv", "cutTs"}) {
        QFile file(inputs.value(QLatin1String(key)).path);
        QVERIFY(file.resize(file.size() * 2 / 5));
    }

    wholeOutput = mediaPath(QStringLiteral("whole.mp4"));
    QVERIFY(TestSupport::makeMedia(wholeOutput, video(1) + words("-movflags faststart")));
    dataFirstOutput = mediaPath(QStringLiteral("datafirst.mp4"));
    QVERIFY(TestSupport::makeMedia(dataFirstOutput, video(1)));
    const QByteArray dataFirst = readAll(dataFirstOutput);
    QVERIFY(dataFirst.indexOf("mdat") < dataFirst.indexOf("moov"));
    dataOnlyOutput = mediaPath(QStringLiteral("dataonly.mp4"));
    QVERIFY(writeFile(dataOnlyOutput, QByteArray("\0\0\0\x10mdat01234567", 16)));
}

void SafeOutputsTest::init()
{
    TestSupport::useRealTools();
    TestSupport::removeSettings();
}

void SafeOutputsTest::cleanup()
{
    TestSupport::useRealTools();
    // Whatever a test did, it must leave no tool running.
    QTRY_COMPARE_WITH_TIMEOUT(liveChildren(), QList<int>(), timeout);
}

void SafeOutputsTest::jobEnds_data()
{
    QTest::addColumn<QStringList>("keys");   // the inputs, one row each
    QTest::addColumn<QByteArray>("encoder"); // what the fake ffmpeg does
    QTest::addColumn<Folder>("folder");
    QTest::addColumn<bool>("older");           // an older output of the same name is there before the run
    QTest::addColumn<QStringList>("messages"); // each row's message; empty for none
    QTest::addColumn<bool>("note");            // the messages are grey notes on a kept output
    QTest::addColumn<QList<int>>("finished");  // taken, succeeded, failed
    QTest::addColumn<QList<EncodeRun::JobEnd>>("ends"); // how each job taken ended, as the run told it

    const QStringList one{QStringLiteral("tone")};
    const QStringList two{QStringLiteral("tone"), QStringLiteral("tone2")};
    const QByteArray whole = fullTime + copyOutput(wholeOutput) + "exit 0";
    const QString none;
    const QString incomplete = Texts::incompleteOutput();
    using End = EncodeRun::JobEnd;
    const QList<End> kept{End::Succeeded};
    const QList<End> notWhole{End::OutputIncomplete};
    const QList<End> noFolder{End::OutputFolderUnavailable};

    QTest::newRow("real ffmpeg") << QStringList{QStringLiteral("clip")} << realEncoder() << Folder::Plain
                                 << false << QStringList{none} << false << QList<int>{1, 1, 0} << kept;
    QTest::newRow("exit 0, a few bytes")
        << one << QByteArray("write-output abcdefgh\nexit 0") << Folder::Plain << false
        << QStringList{incomplete} << false << QList<int>{1, 0, 1} << notWhole;
    QTest::newRow("exit 0, data only")
        << one << copyOutput(dataOnlyOutput) + "exit 0" << Folder::Plain << false << QStringList{incomplete}
        << false << QList<int>{1, 0, 1} << notWhole;
    QTest::newRow("exit 0, index after data")
        << one << copyOutput(dataFirstOutput) + "exit 0" << Folder::Plain << false << QStringList{incomplete}
        << false << QList<int>{1, 0, 1} << notWhole;
    QTest::newRow("exit 0, nothing written")
        << one << QByteArray("exit 0") << Folder::Plain << false << QStringList{incomplete} << false
        << QList<int>{1, 0, 1} << notWhole;
    // ffmpeg reports the full disk when it closes the file and exits with 1, and the row says so; the
    // temporary output goes, which frees the space, so the next row, which fits, is encoded whole.
    QTest::newRow("disk full") << QStringList{QStringLiteral("noise"), QStringLiteral("tone")}
                               << realEncoder() << Folder::Full << false
                               << QStringList{Texts::diskFull(), none} << false << QList<int>{2, 1, 1}
                               << QList<End>{End::DiskFull, End::Succeeded};
    // Nothing frees the space: every row fails, and none leaves a temporary output or an empty log behind,
    // so the rows must say what went wrong themselves.
    QTest::newRow("disk full at the start")
        << two << realEncoder() << Folder::FullAtStart << false
        << QStringList{Texts::diskFull(), Texts::diskFull()} << false << QList<int>{2, 0, 2}
        << QList<End>{End::DiskFull, End::DiskFull};
    // A fake that fails without a word while the log cannot be written either: the disk's own state tells.
    QTest::newRow("disk full at the start, ffmpeg silent")
        << one << QByteArray("exit 1") << Folder::FullAtStart << false << QStringList{Texts::diskFull()}
        << false << QList<int>{1, 0, 1} << QList<End>{End::DiskFull};
    // The run ends at the first job; the next row is left as it was.
    QTest::newRow("folder removed") << two << whole << Folder::Missing << false
                                    << QStringList{Texts::outputFolderUnavailable(), none} << false
                                    << QList<int>{1, 0, 1} << noFolder;
    QTest::newRow("folder read-only")
        << two << whole << Folder::ReadOnly << false << QStringList{Texts::outputFolderUnavailable(), none}
        << false << QList<int>{1, 0, 1} << noFolder;
    QTest::newRow("older output, failure") << one << QByteArray("write-output partial\nexit 1")
                                           << Folder::Plain << true << QStringList{Texts::encoderFailed()}
                                           << false << QList<int>{1, 0, 1} << QList<End>{End::EncoderFailed};
    QTest::newRow("older output, incomplete")
        << one << QByteArray("write-output partial\nexit 0") << Folder::Plain << true
        << QStringList{incomplete} << false << QList<int>{1, 0, 1} << notWhole;
    QTest::newRow("older output, success")
        << one << whole << Folder::Plain << true << QStringList{none} << false << QList<int>{1, 1, 0} << kept;
    // ffmpeg gets through four of the ten seconds the probe promised: short by more than 2 s and 2 %.
    QTest::newRow("truncated Matroska")
        << QStringList{QStringLiteral("cutMkv")} << realEncoder() << Folder::Plain << false
        << QStringList{Texts::shorterOutput()} << true << QList<int>{1, 1, 0} << kept;
    QTest::newRow("truncated transport stream")
        << QStringList{QStringLiteral("cutTs")} << realEncoder() << Folder::Plain << false
        << QStringList{none} << false << QList<int>{1, 1, 0} << kept;
}

void SafeOutputsTest::jobEnds()
{
    QFETCH(QStringList, keys);
    QFETCH(QByteArray, encoder);
    QFETCH(Folder, folder);
    QFETCH(bool, older);
    QFETCH(QStringList, messages);
    QFETCH(bool, note);
    QFETCH(QList<int>, finished);
    QFETCH(QList<EncodeRun::JobEnd>, ends);
    QCOMPARE(messages.size(), keys.size());

    QTemporaryDir work;
    QTemporaryDir out;
    QVERIFY(work.isValid() && out.isValid());
    const QString starts = work.filePath(QStringLiteral("starts"));
    const QString pidFile = work.filePath(QStringLiteral("pid"));
    const QString outFolder = out.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkdir(outFolder));
    Mounts mounts;
    switch (folder) {
    case Folder::Plain:
        break;
    case Folder::Missing:
        QVERIFY(QDir().rmdir(outFolder));
        break;
    case Folder::ReadOnly:
        if (!mounts.readOnly(outFolder))
            QSKIP("a read-only bind mount could not be made");
        QVERIFY(!QFile(outFolder + QStringLiteral("/probe")).open(QIODevice::WriteOnly));
        break;
    case Folder::Full:
    case Folder::FullAtStart:
        if (!mounts.tmpfs(outFolder, QStringLiteral("200k")))
            QSKIP("a tmpfs could not be mounted");
        if (folder == Folder::FullAtStart)
            QVERIFY(fill(outFolder + QStringLiteral("/filler")));
        break;
    }

    const QByteArray olderBytes = "an older output of the same name\n";
    const QString firstOutput = outFolder + QLatin1Char('/') + inputs.value(keys.first()).base;
    if (older)
        QVERIFY(writeFile(firstOutput + QStringLiteral(".mp4"), olderBytes));

    TestSupport::useFakeProgram(QStringLiteral("ffmpeg"), fakeEncoder(starts, pidFile, encoder));
    FileList files;
    EncodeRun encodeRun(&files);
    QStringList paths;
    for (const QString &key : keys)
        paths << inputs.value(key).path;
    QCOMPARE(files.append(paths), keys.size());
    QTRY_VERIFY_WITH_TIMEOUT(allProbed(files), timeout);
    for (int row = 0; row < files.count(); ++row)
        QVERIFY2(!files.at(row).invalid, qPrintable(files.at(row).message));

    QSignalSpy ended(&encodeRun, &EncodeRun::runFinished);
    QSignalSpy jobsEnded(&encodeRun, &EncodeRun::jobEnded);
    encodeRun.start(QDir(outFolder), EncodeSettings());
    QTRY_VERIFY_WITH_TIMEOUT(!encodeRun.isRunning(), encodeTimeout);
    QVERIFY(encodeRun.entriesInHand().isEmpty());
    QList<EncodeRun::JobEnd> told;
    for (const QList<QVariant> &signal : jobsEnded)
        told << signal.at(1).value<EncodeRun::JobEnd>();
    QCOMPARE(told, ends);
    QCOMPARE(ended.size(), 1);
    QCOMPARE((QList<int>{ended.at(0).at(0).toInt(), ended.at(0).at(1).toInt(), ended.at(0).at(2).toInt()}),
             finished);

    const bool unavailable = folder == Folder::Missing || folder == Folder::ReadOnly;
    QStringList expectedFiles;
    if (folder == Folder::FullAtStart)
        expectedFiles << QStringLiteral("filler");
    QStringList expectedStarts;
    for (int row = 0; row < files.count(); ++row) {
        const FileEntry &entry = files.at(row);
        const QString &message = messages.at(row);
        // A remark is a flag, which the window words; the row's error line stays empty.
        QCOMPARE(entry.message, note ? QString() : message);
        QCOMPARE(entry.notes.outputShorter, note && message == Texts::shorterOutput());
        const bool taken = row < finished.at(0);
        QCOMPARE(entry.done, taken);
        if (!taken)
            continue;
        const QString base = outFolder + QLatin1Char('/') + inputs.value(keys.at(row)).base;
        const bool succeeded = message.isEmpty() || note;
        QCOMPARE(entry.progress == 1000, succeeded);
        QVERIFY(!QFile::exists(base + QStringLiteral(".mp4.part")));
        if (unavailable) {
            QVERIFY(!QFile::exists(base + QStringLiteral(".log")));
            continue;
        }
        expectedStarts << base + QStringLiteral(".mp4.part");
        // The log begins with the command line, written before ffmpeg said anything; on a full disk it is
        // made but nothing fits in it, and an empty log is removed rather than left to puzzle over.
        if (folder == Folder::FullAtStart) {
            QVERIFY(!QFile::exists(base + QStringLiteral(".log")));
        } else {
            expectedFiles << QFileInfo(base).fileName() + QStringLiteral(".log");
            QVERIFY(readAll(base + QStringLiteral(".log")).startsWith("ffmpeg "));
        }
        const QString output = base + QStringLiteral(".mp4");
        if (succeeded) {
            expectedFiles << QFileInfo(output).fileName();
            QVERIFY2(duration(output) > 0.5, qPrintable(output));
            QCOMPARE(mp4Layout(output), Mp4Layout::IndexFirst);
            if (older)
                QVERIFY(readAll(output) != olderBytes);
        } else if (older && row == 0) {
            expectedFiles << QFileInfo(output).fileName();
            QCOMPARE(readAll(output), olderBytes);
        } else {
            QVERIFY(!QFile::exists(output));
        }
    }
    if (folder == Folder::Missing)
        QVERIFY(!QFileInfo::exists(outFolder));
    else
        QCOMPARE(filesIn(outFolder), expectedFiles);
    if (unavailable)
        QVERIFY(!QFile::exists(starts));
    else
        QCOMPARE(lines(starts), expectedStarts);
    QCOMPARE(liveChildren(), QList<int>());
}

void SafeOutputsTest::killedFromOutside_data()
{
    QTest::addColumn<QByteArray>("encoder");
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<QString>("message");
    QTest::addColumn<EncodeRun::JobEnd>("end"); // which a front end words as it likes

    using End = EncodeRun::JobEnd;
    const QString crashed = Texts::encoderProcessError().arg(int(QProcess::Crashed));
    QTest::newRow("fake, SIGKILL") << hangingBody << int(SIGKILL) << crashed << End::EncoderCrashed;
    QTest::newRow("fake, SIGTERM") << hangingBody << int(SIGTERM) << crashed << End::EncoderCrashed;
    QTest::newRow("real, SIGKILL") << slowRealEncoder() << int(SIGKILL) << crashed << End::EncoderCrashed;
    // ffmpeg ends its output properly on SIGTERM and then exits with 255: a failure all the same.
    QTest::newRow("real, SIGTERM") << slowRealEncoder() << int(SIGTERM) << Texts::encoderFailed()
                                   << End::EncoderFailed;
}

void SafeOutputsTest::killedFromOutside()
{
    QFETCH(QByteArray, encoder);
    QFETCH(int, signalNumber);
    QFETCH(QString, message);
    QFETCH(EncodeRun::JobEnd, end);

    QTemporaryDir work;
    QTemporaryDir out;
    const QString starts = work.filePath(QStringLiteral("starts"));
    const QString pidFile = work.filePath(QStringLiteral("pid"));
    TestSupport::useFakeProgram(QStringLiteral("ffmpeg"), fakeEncoder(starts, pidFile, encoder));
    FileList files;
    EncodeRun encodeRun(&files);
    QSignalSpy jobsEnded(&encodeRun, &EncodeRun::jobEnded);
    files.append({inputs.value(QStringLiteral("long")).path});
    QTRY_VERIFY_WITH_TIMEOUT(allProbed(files), timeout);

    encodeRun.start(QDir(out.path()), EncodeSettings());
    QVERIFY(encodeRun.isRunning());
    // Progress on the row: ffmpeg is at work and the run has heard from it.
    QTRY_VERIFY_WITH_TIMEOUT(files.at(0).progress > 0, timeout);
    const int pid = pidIn(pidFile);
    QCOMPARE(qint64(pid), encodeRun.encoderProcess(files.at(0).id)->processId());
    QCOMPARE(::kill(pid, signalNumber), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!encodeRun.isRunning(), timeout);

    const QString base = out.filePath(inputs.value(QStringLiteral("long")).base);
    QCOMPARE(files.at(0).message, message);
    QVERIFY(!files.at(0).notes.any());
    QVERIFY(files.at(0).done);
    QCOMPARE(jobsEnded.size(), 1);
    QCOMPARE(jobsEnded.at(0).at(1).value<EncodeRun::JobEnd>(), end);
    // The log keeps what ffmpeg had said before it died.
    QVERIFY(readAll(base + QStringLiteral(".log")).contains("time="));
    QCOMPARE(filesIn(out.path()), QStringList{QFileInfo(base).fileName() + QStringLiteral(".log")});
    QVERIFY(!processAlive(pid));
    QCOMPARE(liveChildren(), QList<int>());
}

void SafeOutputsTest::stopAsJobEnds_data()
{
    // false: the stop comes once ffmpeg has exited but before the run has heard of it;
    // true: the stop comes right after the run has handled the end and started the next job.
    QTest::addColumn<bool>("afterReport");
    QTest::newRow("exit not yet reported") << false;
    QTest::newRow("next job just started") << true;
}

void SafeOutputsTest::stopAsJobEnds()
{
    QFETCH(bool, afterReport);

    QTemporaryDir work;
    QTemporaryDir out;
    const QString starts = work.filePath(QStringLiteral("starts"));
    const QString pidFile = work.filePath(QStringLiteral("pid"));
    // The first job ends at once with a whole output; the second one hangs.
    QByteArray body;
    for (const QByteArray &directive : hangingBody.split('\n')) {
        if (!directive.isEmpty())
            body += "if-args-contain tone2\n" + directive + '\n';
    }
    body += fullTime + copyOutput(wholeOutput) + "exit 0\n";
    TestSupport::useFakeProgram(QStringLiteral("ffmpeg"), fakeEncoder(starts, pidFile, body));
    FileList files;
    EncodeRun encodeRun(&files);
    files.append({inputs.value(QStringLiteral("tone")).path, inputs.value(QStringLiteral("tone2")).path});
    QTRY_VERIFY_WITH_TIMEOUT(allProbed(files), timeout);
    const QString first = out.filePath(inputs.value(QStringLiteral("tone")).base);
    const QString second = out.filePath(inputs.value(QStringLiteral("tone2")).base);
    QSignalSpy ended(&encodeRun, &EncodeRun::jobEnded);

    encodeRun.start(QDir(out.path()), EncodeSettings());
    QCOMPARE(encodeRun.entriesInHand(), QList<quint64>{files.at(0).id});
    QProcess *firstProcess = encodeRun.encoderProcess(files.at(0).id);
    QVERIFY(firstProcess);
    if (afterReport) {
        QSignalSpy jobs(&encodeRun, &EncodeRun::jobStarted);
        QProcess *next = nullptr;
        connect(firstProcess, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &encodeRun, [&] {
            next = encodeRun.encoderProcess(files.at(1).id);
            encodeRun.stop();
        });
        QTRY_VERIFY_WITH_TIMEOUT(!encodeRun.isRunning(), timeout);
        // The stop killed the second job, which had started: its process ran (it may not have got as far
        // as noting its start) and its temporary output and log are gone.
        QCOMPARE(jobs.size(), 1);
        QCOMPARE(jobs.at(0).at(0).toULongLong(), files.at(1).id);
        QCOMPARE(jobs.at(0).at(1).toInt(), 2);
        QVERIFY(next);
        QCOMPARE(lines(starts).value(0), first + QStringLiteral(".mp4.part"));
        QVERIFY(!QFile::exists(second + QStringLiteral(".mp4.part")));
        QVERIFY(!QFile::exists(second + QStringLiteral(".log")));
    } else {
        QVERIFY(waitForEnd(firstProcess->processId()));
        QVERIFY(QFile::exists(first + QStringLiteral(".mp4.part")));
        encodeRun.stop();
        QVERIFY(!encodeRun.isRunning());
        QCOMPARE(lines(starts), QStringList{first + QStringLiteral(".mp4.part")});
    }

    QVERIFY(files.at(0).done);
    QCOMPARE(files.at(0).message, QString());
    QCOMPARE(files.at(0).progress, 1000);
    // A job the stop killed has ended too, without a message; a row never started is untouched.
    QCOMPARE(files.at(1).done, afterReport);
    QCOMPARE(files.at(1).message, QString());
    // Those listening hear the first job as a success, though a stop came before they could tell, and the
    // killed one as stopped: the message alone would not say which is which.
    QCOMPARE(ended.size(), afterReport ? 2 : 1);
    QCOMPARE(ended.at(0).at(0).toULongLong(), files.at(0).id);
    QCOMPARE(ended.at(0).at(1).value<EncodeRun::JobEnd>(), EncodeRun::JobEnd::Succeeded);
    if (afterReport) {
        QCOMPARE(ended.at(1).at(0).toULongLong(), files.at(1).id);
        QCOMPARE(ended.at(1).at(1).value<EncodeRun::JobEnd>(), EncodeRun::JobEnd::Stopped);
    }
    QCOMPARE(readAll(first + QStringLiteral(".mp4")), readAll(wholeOutput));
    QVERIFY(readAll(first + QStringLiteral(".log")).startsWith("ffmpeg "));
    QCOMPARE(filesIn(out.path()), QStringList({QFileInfo(first).fileName() + QStringLiteral(".log"),
                                               QFileInfo(first).fileName() + QStringLiteral(".mp4")}));
    QCOMPARE(liveChildren(), QList<int>());
}

void SafeOutputsTest::restartKeepsFinishedOutput()
{
    QTemporaryDir work;
    QTemporaryDir out;
    const QString starts = work.filePath(QStringLiteral("starts"));
    const QString pidFile = work.filePath(QStringLiteral("pid"));
    TestSupport::useFakeProgram(QStringLiteral("ffmpeg"),
                                fakeEncoder(starts, pidFile, fullTime + copyOutput(wholeOutput)));
    FileList files;
    EncodeRun encodeRun(&files);
    files.append({inputs.value(QStringLiteral("tone")).path});
    QTRY_VERIFY_WITH_TIMEOUT(allProbed(files), timeout);
    const QString base = out.filePath(inputs.value(QStringLiteral("tone")).base);
    const QString output = base + QStringLiteral(".mp4");
    const QString part = base + QStringLiteral(".mp4.part");

    encodeRun.start(QDir(out.path()), EncodeSettings());
    QTRY_VERIFY_WITH_TIMEOUT(!encodeRun.isRunning(), timeout);
    const QByteArray finished = readAll(output);
    QCOMPARE(finished, readAll(wholeOutput));

    // Start, stop and start again at once, as a double click on the button would.
    TestSupport::useFakeProgram(QStringLiteral("ffmpeg"), fakeEncoder(starts, pidFile, hangingBody));
    encodeRun.start(QDir(out.path()), EncodeSettings());
    QVERIFY(encodeRun.isRunning());
    encodeRun.stop();
    QVERIFY(!encodeRun.isRunning());
    QVERIFY(!QFile::exists(part));
    QCOMPARE(readAll(output), finished);
    encodeRun.start(QDir(out.path()), EncodeSettings());
    QVERIFY(encodeRun.isRunning());
    // The new job writes beside the finished output, never over it.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(part), timeout);
    QTRY_VERIFY_WITH_TIMEOUT(files.at(0).progress > 0, timeout);
    QCOMPARE(readAll(output), finished);
    QVERIFY(duration(output) > 0.5);

    const int pid = pidIn(pidFile);
    encodeRun.stop();
    QVERIFY(!encodeRun.isRunning());
    QVERIFY(!processAlive(pid));
    QVERIFY(!QFile::exists(part));
    QCOMPARE(readAll(output), finished);
    QVERIFY(duration(output) > 0.5);
    QCOMPARE(files.at(0).message, QString());
    QCOMPARE(liveChildren(), QList<int>());
}

// A front end that left a file out (its output exists) hands the run that output's name: the run writes the
// next file of the same name beside it, as it would after an output of its own.
void SafeOutputsTest::reservedNamesLeftAlone()
{
    QTemporaryDir work;
    QTemporaryDir out;
    const QString starts = work.filePath(QStringLiteral("starts"));
    const QString pidFile = work.filePath(QStringLiteral("pid"));
    TestSupport::useFakeProgram(QStringLiteral("ffmpeg"),
                                fakeEncoder(starts, pidFile, fullTime + copyOutput(wholeOutput)));
    FileList files;
    EncodeRun encodeRun(&files);
    files.append({inputs.value(QStringLiteral("tone")).path});
    QTRY_VERIFY_WITH_TIMEOUT(allProbed(files), timeout);
    const QString base = out.filePath(inputs.value(QStringLiteral("tone")).base);
    QVERIFY(writeFile(base + QStringLiteral(".mp4"), "kept"));
    QVERIFY(writeFile(base + QStringLiteral(".log"), "kept log"));
    QSignalSpy ended(&encodeRun, &EncodeRun::jobEnded);

    encodeRun.start(QDir(out.path()), EncodeSettings(), {outputKey(base)});
    QTRY_VERIFY_WITH_TIMEOUT(!encodeRun.isRunning(), timeout);
    const QString numbered = base + QStringLiteral(" (2)");
    QCOMPARE(lines(starts), QStringList{numbered + QStringLiteral(".mp4.part")});
    QCOMPARE(readAll(base + QStringLiteral(".mp4")), QByteArray("kept"));
    QCOMPARE(readAll(base + QStringLiteral(".log")), QByteArray("kept log"));
    QCOMPARE(readAll(numbered + QStringLiteral(".mp4")), readAll(wholeOutput));
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended.at(0).at(1).value<EncodeRun::JobEnd>(), EncodeRun::JobEnd::Succeeded);

    // The names are this run's only: the next run, told nothing, writes the file's own name again.
    encodeRun.start(QDir(out.path()), EncodeSettings());
    QTRY_VERIFY_WITH_TIMEOUT(!encodeRun.isRunning(), timeout);
    QCOMPARE(lines(starts).value(1), base + QStringLiteral(".mp4.part"));
    QCOMPARE(readAll(base + QStringLiteral(".mp4")), readAll(wholeOutput));
    QCOMPARE(liveChildren(), QList<int>());
}

void SafeOutputsTest::longNames_data()
{
    QTest::addColumn<QString>("baseName");
    QTest::newRow("240 bytes of Latin") << QString(240, QLatin1Char('a'));
    // Two bytes each in UTF-8.
    QTest::newRow("240 bytes of Persian") << QString(120, QChar(0x0698));
}

void SafeOutputsTest::longNames()
{
    QFETCH(QString, baseName);
    QCOMPARE(baseName.toUtf8().size(), 240);

    QTemporaryDir work;
    QTemporaryDir out;
    const QString starts = work.filePath(QStringLiteral("starts"));
    const QString pidFile = work.filePath(QStringLiteral("pid"));
    const QString input = work.filePath(baseName + QStringLiteral(".wav"));
    QVERIFY(QFile::copy(inputs.value(QStringLiteral("tone")).path, input));
    TestSupport::useFakeProgram(QStringLiteral("ffmpeg"), fakeEncoder(starts, pidFile, realEncoder()));
    FileList files;
    EncodeRun encodeRun(&files);
    files.append({input});
    QTRY_VERIFY_WITH_TIMEOUT(allProbed(files), timeout);
    QVERIFY(!files.at(0).invalid);

    encodeRun.start(QDir(out.path()), EncodeSettings());
    QTRY_VERIFY_WITH_TIMEOUT(!encodeRun.isRunning(), encodeTimeout);
    QCOMPARE(files.at(0).message, QString());
    QCOMPARE(files.at(0).progress, 1000);

    const QStringList written = filesIn(out.path());
    QCOMPARE(written.size(), 2);
    const QString output = written.at(1);
    QVERIFY2(output.endsWith(QStringLiteral(" @a14m0c1.mp4")), qPrintable(output));
    QCOMPARE(written.at(0), output.chopped(4) + QStringLiteral(".log"));
    const QString kept = output.chopped(int(qstrlen(" @a14m0c1.mp4")));
    QVERIFY(!kept.isEmpty());
    QVERIFY(baseName.startsWith(kept));
    QVERIFY(QFile::encodeName(output + QStringLiteral(".part")).size() <= 255);
    QCOMPARE(lines(starts), QStringList{out.filePath(output + QStringLiteral(".part"))});
    QVERIFY(duration(out.filePath(output)) > 2.5);
}

void SafeOutputsTest::hangingProbe()
{
    QTemporaryDir work;
    QTemporaryDir out;
    const QString starts = work.filePath(QStringLiteral("starts"));
    const QString pidFile = work.filePath(QStringLiteral("pid"));
    TestSupport::useFakeProgram(QStringLiteral("ffprobe"), "hang");
    TestSupport::useFakeProgram(QStringLiteral("ffmpeg"), fakeEncoder(starts, pidFile, "exit 0"));
    FileList files;
    files.probeQueue()->setTimeout(300);
    EncodeRun encodeRun(&files);
    files.append({inputs.value(QStringLiteral("tone")).path});

    QTRY_VERIFY_WITH_TIMEOUT(files.at(0).probed, timeout);
    QVERIFY(files.at(0).invalid);
    QVERIFY(files.at(0).done);
    QCOMPARE(files.at(0).message, Texts::probeProcessError().arg(int(QProcess::Timedout)));
    QTRY_COMPARE_WITH_TIMEOUT(liveChildren(), QList<int>(), timeout);
    QTRY_COMPARE_WITH_TIMEOUT(files.probeQueue()->running(), 0, timeout);

    QSignalSpy ended(&encodeRun, &EncodeRun::runFinished);
    encodeRun.start(QDir(out.path()), EncodeSettings());
    QVERIFY(!encodeRun.isRunning());
    QCOMPARE(ended.size(), 0);
    QVERIFY(!QFile::exists(starts));
    QCOMPARE(filesIn(out.path()), QStringList());
}

void SafeOutputsTest::movedFolder_data()
{
    // How ffmpeg ends once the user has moved the output folder away under it: it wrote on into the moved
    // folder through the files it had open.
    QTest::addColumn<QByteArray>("ending");
    QTest::newRow("ffmpeg fails") << QByteArray("exit 1\n");
    QTest::newRow("ffmpeg succeeds") << QByteArray("exit 0\n");
}

void SafeOutputsTest::movedFolder()
{
    QFETCH(QByteArray, ending);

    QTemporaryDir work;
    QTemporaryDir out;
    QVERIFY(work.isValid() && out.isValid());
    const QString starts = work.filePath(QStringLiteral("starts"));
    const QString pidFile = work.filePath(QStringLiteral("pid"));
    const QString go = work.filePath(QStringLiteral("go"));
    const QString folder = out.filePath(QStringLiteral("out"));
    const QString moved = out.filePath(QStringLiteral("moved"));
    QVERIFY(QDir().mkdir(folder));
    // A whole output, so that only the folder's move can spoil the job.
    TestSupport::useFakeProgram(
        QStringLiteral("ffmpeg"),
        fakeEncoder(starts, pidFile,
                    copyOutput(wholeOutput) + fullTime + "wait-for " + fakeWord(go) + "\n" + ending));
    FileList files;
    EncodeRun encodeRun(&files);
    files.append({inputs.value(QStringLiteral("tone")).path});
    QTRY_VERIFY_WITH_TIMEOUT(allProbed(files), timeout);
    encodeRun.start(QDir(folder), EncodeSettings());
    const QString part = inputs.value(QStringLiteral("tone")).base + QStringLiteral(".mp4.part");
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(folder + QLatin1Char('/') + part).size() > 0, timeout);

    QVERIFY(QDir().rename(folder, moved));
    QVERIFY(writeFile(go, QByteArray()));
    QTRY_VERIFY_WITH_TIMEOUT(!encodeRun.isRunning(), timeout);

    // The job failed, as its output is not where it was to be; its temporary output went from wherever the
    // folder went, and only the log that tells of it stays there.
    QVERIFY(files.at(0).done);
    QVERIFY(!files.at(0).message.isEmpty());
    QVERIFY(!files.at(0).notes.any());
    QCOMPARE(filesIn(moved), QStringList{inputs.value(QStringLiteral("tone")).base + QStringLiteral(".log")});
    QVERIFY(!QFileInfo::exists(folder));
}

void SafeOutputsTest::twoRealJobsAtOnce()
{
    // The real ffmpeg on two clips at once: each output is whole, under its own name, with its own log.
    QTemporaryDir work;
    QTemporaryDir out;
    const QString starts = work.filePath(QStringLiteral("starts"));
    const QString pidFile = work.filePath(QStringLiteral("pid"));
    TestSupport::useFakeProgram(QStringLiteral("ffmpeg"), fakeEncoder(starts, pidFile, realEncoder()));
    FileList files;
    EncodeRun encodeRun(&files);
    encodeRun.setJobLimit(2);
    const QStringList keys{QStringLiteral("clip"), QStringLiteral("long")};
    files.append({inputs.value(keys.at(0)).path, inputs.value(keys.at(1)).path});
    QTRY_VERIFY_WITH_TIMEOUT(allProbed(files), timeout);
    QSignalSpy ended(&encodeRun, &EncodeRun::runFinished);

    encodeRun.start(QDir(out.path()), EncodeSettings());
    QCOMPARE(encodeRun.entriesInHand(), (QList<quint64>{files.at(0).id, files.at(1).id}));
    QTRY_VERIFY_WITH_TIMEOUT(!encodeRun.isRunning(), encodeTimeout);

    QCOMPARE(ended.size(), 1);
    QCOMPARE((QList<int>{ended.at(0).at(0).toInt(), ended.at(0).at(1).toInt(), ended.at(0).at(2).toInt()}),
             (QList<int>{2, 2, 0}));
    QStringList expected;
    for (int row = 0; row < 2; ++row) {
        QCOMPARE(files.at(row).message, QString());
        QCOMPARE(files.at(row).progress, 1000);
        const QString base = out.filePath(inputs.value(keys.at(row)).base);
        const QString output = base + QStringLiteral(".mp4");
        QVERIFY2(duration(output) > 0.5, qPrintable(output));
        QCOMPARE(mp4Layout(output), Mp4Layout::IndexFirst);
        const QByteArray log = readAll(base + QStringLiteral(".log"));
        QVERIFY(log.startsWith("ffmpeg "));
        // Each x264 got its share of the processors (none given: its own choice).
        const int threads = encoderThreads(Platform::logicalCores(), 2);
        if (threads == 0)
            QVERIFY2(!log.contains(" -threads "), log.left(600).constData());
        else
            QVERIFY2(log.contains(" -threads " + QByteArray::number(threads) + ' '),
                     log.left(600).constData());
        expected << QFileInfo(base).fileName() + QStringLiteral(".log") << QFileInfo(output).fileName();
    }
    expected.sort();
    QCOMPARE(filesIn(out.path()), expected);
    QCOMPARE(liveChildren(), QList<int>());
}

void SafeOutputsTest::stopKillsWhatFfmpegStarted()
{
    // A hung ffmpeg that started a process of its own: the stop must not leave that one running.
    const QString pids = TestSupport::appDir() + QStringLiteral("/helper.txt");
    QFile::remove(pids);
    QFile::remove(TestSupport::appDir() + QStringLiteral("/helper"));
    QVERIFY(TestSupport::placeFakeProgram(TestSupport::appDir(), QStringLiteral("helper"),
                                          "append-pid helper.txt\nhang\n"));
    // A shell in ffmpeg's place, which starts the helper in the background and waits for it.
    TestSupport::useFakeProgram(
        QStringLiteral("ffmpeg"),
        "run /bin/sh -c " + TestSupport::fakeWord(TestSupport::appDir() + QStringLiteral("/helper & wait")));
    QTemporaryDir out;
    const QString base = out.path() + QStringLiteral("/hung @a14m0c1");
    EncodeJob job(1, QDir(out.path()), base, 1000, {});
    job.start({{QStringLiteral("-i"), QStringLiteral("in.wav"), partFile(base)}});
    QTRY_COMPARE_WITH_TIMEOUT(lines(pids).size(), 1, timeout);
    const int helper = lines(pids).first().toInt();
    QVERIFY(processAlive(helper));
    job.kill();
    job.close();
    QVERIFY(job.hasEnded());
    QTRY_VERIFY_WITH_TIMEOUT(!processAlive(helper), timeout);
}

void SafeOutputsTest::partWrittenByAnotherJob()
{
    // Another copy's job (the command line's, a window's) writing the same output: its `.part` holds a
    // lock for as long as it writes, and neither a job nor a restore of this copy touches it.
    TestSupport::useFakeProgram(QStringLiteral("ffmpeg"), "write-output partial\nhang\n");
    QTemporaryDir out;
    const QString base = out.path() + QStringLiteral("/talk @a14m0c1");
    const QStringList arguments{QStringLiteral("-i"), QStringLiteral("talk.wav"), partFile(base)};
    EncodeJob writing(1, QDir(out.path()), base, 1000, {});
    writing.start({arguments});
    QTRY_COMPARE_WITH_TIMEOUT(readAll(partFile(base)), QByteArray("partial"), timeout);
    QVERIFY(Platform::writeLockedByOther(QFile::encodeName(partFile(base)).constData()));

    EncodeJob second(2, QDir(out.path()), base, 1000, {});
    std::optional<EncodeJob::End> end;
    connect(&second, &EncodeJob::ended, this, [&end](EncodeJob::End value, int) { end = value; });
    second.start({arguments});
    QCOMPARE(end, std::optional<EncodeJob::End>(EncodeJob::End::OutputInUse));
    QVERIFY(second.processes().isEmpty());
    QCOMPARE(readAll(partFile(base)), QByteArray("partial"));
    QCOMPARE(writing.processes().size(), 1);

    writing.kill();
    writing.close();
    // Its end lets the lock go with the file.
    QVERIFY(!QFile::exists(partFile(base)));
    QVERIFY(!Platform::writeLockedByOther(QFile::encodeName(partFile(base)).constData()));
}

void SafeOutputsTest::linksAtTheJobsNames_data()
{
    QTest::addColumn<QString>("ending");
    QTest::newRow("the partial file") << QStringLiteral(".mp4.part");
    QTest::newRow("the log") << QStringLiteral(".log");
}

// A link planted under a job's own names in a shared output folder: neither ffmpeg nor the log may write
// through it to the file it points to.
void SafeOutputsTest::linksAtTheJobsNames()
{
#ifdef Q_OS_WIN
    QSKIP("making links needs a privilege on Windows");
#endif
    QFETCH(QString, ending);
    TestSupport::useFakeProgram(QStringLiteral("ffmpeg"), "write-output partial\n");
    QTemporaryDir out;
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.path() + QStringLiteral("/victim.txt");
    QVERIFY(writeFile(victim, "precious"));
    const QString base = out.path() + QStringLiteral("/talk @a14m0c1");
    QVERIFY(QFile::link(victim, base + ending));

    EncodeJob job(1, QDir(out.path()), base, 1000, {});
    bool ended = false;
    connect(&job, &EncodeJob::ended, this, [&ended] { ended = true; });
    job.start({{QStringLiteral("-i"), QStringLiteral("talk.wav"), partFile(base)}});
    QTRY_VERIFY_WITH_TIMEOUT(ended, timeout);
    QCOMPARE(readAll(victim), QByteArray("precious"));
    QVERIFY(!QFileInfo(base + ending).isSymLink());
}

QTEST_GUILESS_MAIN(SafeOutputsTest)
#include "tst_safeoutputs.moc"
