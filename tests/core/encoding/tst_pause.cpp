#include "core/encoding/encoderun.h"
#include "core/filelist/filelist.h"
#include "core/settings/encodesettings.h"

#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

// A paused run: its ffmpeg processes stop where they are and go on again; nothing new starts meanwhile.
// Real ffmpeg on generated media, and each process's state as the system tells it.
namespace {

constexpr int patience = 120000;

using TestSupport::processState;

#ifdef Q_OS_WIN

// The processor time the process used so far, in 100 ns.
long long cpuTicks(qint64 pid)
{
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!process)
        return -1;
    FILETIME created, exited, kernel, user;
    const BOOL known = GetProcessTimes(process, &created, &exited, &kernel, &user);
    CloseHandle(process);
    if (!known)
        return -1;
    const auto ticks = [](const FILETIME &time) {
        return (static_cast<long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    return ticks(kernel) + ticks(user);
}

#else

// The processor time the process used so far, in clock ticks.
long long cpuTicks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // utime and stime, the 14th and 15th fields of the whole line.
    return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : -1;
}

#endif

} // namespace

class PauseTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void stopsAndGoesOn();
    void stopWhilePaused();
    void finishInHand();

private:
    void addClips(FileList &files, int count);

    QTemporaryDir media;
    QString clip;
};

void PauseTest::initTestCase()
{
    QVERIFY(media.isValid());
    clip = media.filePath(QStringLiteral("clip.mp4"));
    // Long enough that no job ends while the test looks at it, small enough to make quickly.
    QVERIFY(TestSupport::makeMedia(clip, {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                          QStringLiteral("testsrc2=size=640x360:rate=25:duration=40")}));
}

void PauseTest::init() { TestSupport::useRealTools(); }

void PauseTest::addClips(FileList &files, int count)
{
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        paths << media.filePath(QStringLiteral("clip %1.mp4").arg(i));
        QFile::remove(paths.last());
        QVERIFY(QFile::copy(clip, paths.last()));
    }
    QCOMPARE(files.append(paths), count);
    for (int i = 0; i < count; ++i)
        QTRY_VERIFY_WITH_TIMEOUT(files.at(i).probed, patience);
}

void PauseTest::stopsAndGoesOn()
{
    QTemporaryDir out;
    FileList files;
    addClips(files, 3);
    EncodeRun run(&files);
    run.setJobLimit(2);
    QSignalSpy paused(&run, &EncodeRun::pausedChanged);
    QSignalSpy started(&run, &EncodeRun::jobStarted);
    run.start(QDir(out.path()), EncodeSettings());
    QTRY_COMPARE(run.entriesInHand().size(), 2);
    QList<qint64> pids;
    for (quint64 entry : run.entriesInHand()) {
        QProcess *process = run.encoderProcess(entry);
        QVERIFY(process);
        QTRY_VERIFY(cpuTicks(process->processId()) > 0);
        pids << process->processId();
    }
    run.setPaused(true);
    QCOMPARE(paused.size(), 1);
    QVERIFY(run.isPaused());
    for (qint64 pid : pids)
        QTRY_COMPARE(processState(pid), 'T');
    // Stopped, they use no processor time at all.
    QList<long long> ticks;
    for (qint64 pid : pids)
        ticks << cpuTicks(pid);
    QCOMPARE(run.entriesInHand().size(), 2);
    QCoreApplication::processEvents();
    for (int i = 0; i < pids.size(); ++i)
        QCOMPARE(cpuTicks(pids[i]), ticks[i]);
    QCOMPARE(started.size(), 2);

    run.setPaused(false);
    QCOMPARE(paused.size(), 2);
    for (int i = 0; i < pids.size(); ++i) {
        QTRY_VERIFY(processState(pids[i]) != 'T');
        QTRY_VERIFY(cpuTicks(pids[i]) > ticks[i]);
    }
    // The run goes on to its end with every file encoded.
    QTRY_VERIFY_WITH_TIMEOUT(!run.isRunning(), patience);
    QCOMPARE(started.size(), 3);
    QCOMPARE(QDir(out.path()).entryList({QStringLiteral("*.mp4")}).size(), 3);
}

void PauseTest::stopWhilePaused()
{
    QTemporaryDir out;
    FileList files;
    addClips(files, 2);
    EncodeRun run(&files);
    run.setJobLimit(1);
    QSignalSpy paused(&run, &EncodeRun::pausedChanged);
    QSignalSpy finished(&run, &EncodeRun::runFinished);
    run.start(QDir(out.path()), EncodeSettings());
    QTRY_COMPARE(run.entriesInHand().size(), 1);
    const qint64 pid = run.encoderProcess(run.entriesInHand().first())->processId();
    run.setPaused(true);
    QTRY_COMPARE(processState(pid), 'T');
    // A stop kills the stopped ffmpeg as it would a running one, and the run is no longer paused.
    run.stop();
    QVERIFY(!run.isRunning());
    QVERIFY(!run.isPaused());
    QCOMPARE(paused.size(), 2);
    QCOMPARE(processState(pid), '?');
    QCOMPARE(finished.size(), 0);
    QVERIFY(QDir(out.path()).entryList({QStringLiteral("*.part")}).isEmpty());
    // Pausing a run that is not running does nothing.
    run.setPaused(true);
    QVERIFY(!run.isPaused());
}

void PauseTest::finishInHand()
{
    QTemporaryDir out;
    FileList files;
    addClips(files, 3);
    EncodeRun run(&files);
    run.setJobLimit(1);
    QSignalSpy finished(&run, &EncodeRun::runFinished);
    QSignalSpy started(&run, &EncodeRun::jobStarted);
    run.start(QDir(out.path()), EncodeSettings());
    QTRY_COMPARE(run.entriesInHand().size(), 1);
    run.finishInHand();
    QVERIFY(run.isFinishingInHand());
    QVERIFY(run.isRunning());
    // The job in hand ends as it would have, and the run ends by itself with it.
    QTRY_VERIFY_WITH_TIMEOUT(!run.isRunning(), patience);
    QCOMPARE(started.size(), 1);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().at(0).toInt(), 1);
    QCOMPARE(finished.first().at(1).toInt(), 1);
    QCOMPARE(files.pendingCount(), 2);
    // The next run takes them, the finished one again as any run would, and ends without the limit.
    run.start(QDir(out.path()), EncodeSettings());
    QVERIFY(!run.isFinishingInHand());
    QTRY_COMPARE(run.entriesInHand().size(), 1);
    run.stop();
}

QTEST_GUILESS_MAIN(PauseTest)
#include "tst_pause.moc"
