#include "core/encoding/encodercommand.h"
#include "core/encoding/encoderun.h"
#include "core/encoding/jobcount.h"
#include "core/encoding/mp4check.h"
#include "core/encoding/segments.h"
#include "core/filelist/filelist.h"
#include "core/settings/encodesettings.h"
#include "core/system/platform.h"
#include "core/texts.h"

#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaEnum>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <signal.h>
#endif

// The run object against the file list alone, no window: how each job ends, and what the run leaves on the
// list and on disk when its process is stopped, its entry removed or the run destroyed while the process is
// still at work. Fake tools only, so that it runs on Windows as well.

namespace {

constexpr int timeout = 30000;

using TestSupport::fakeWord;
using TestSupport::readAll;

const auto lines = TestSupport::fileLines;

using TestSupport::filesIn;

using TestSupport::processAlive;

QList<qint64> pidsIn(const QString &file)
{
    QList<qint64> pids;
    for (const QString &line : lines(file))
        pids << line.trimmed().toLongLong();
    return pids;
}

// ffmpeg's report of three seconds, all of the inputs' length.
const QByteArray wholeTime = "size=9kB time=00:00:03.00 bitrate=1.0kbits/s speed=2x\r";
// Half of it.
const QByteArray halfTime = "frame=   10 size=1kB time=00:00:01.50 bitrate=1.0kbits/s speed=1x\r";

// A fake ffprobe that finds three seconds of mono sound in every file; the probe of a file whose path holds
// "rejected" waits for `go` and then fails.
QByteArray fakeProbe(const QString &go)
{
    const QByteArray report = TestSupport::probeReport(
        "3.000000", {R"({"codec_type":"audio","codec_name":"pcm_s16le","channels":1,"sample_rate":"44100",)"
                     R"("bit_rate":"705600"})"});
    return "if-args-contain rejected\nwait-for " + fakeWord(go) +
           "\nif-args-contain rejected\nexit 1\nstdout " + fakeWord(QString::fromUtf8(report)) + "\nexit 0\n";
}

enum class Action
{
    None,          // the run ends by itself
    Stop,          // during the first job
    RemoveCurrent, // the first job's entry, during its job; the second job is then stopped
    Destroy,       // the run, during the first job
};

struct Row
{
    QString message;
    int progress;
    bool done;
};

} // namespace

Q_DECLARE_METATYPE(Action)
Q_DECLARE_METATYPE(Row)

class RunJobsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void jobEnds_data();
    void jobEnds();
    void place_data();
    void place();
    void outputKeptUnderFreeName();
    void severalJobs_data();
    void severalJobs();
    void freeNameSkipsNamesInHand();
    void threadShare_data();
    void threadShare();
    void pieces_data();
    void pieces();
    void keptPiecesNotTaken_data();
    void keptPiecesNotTaken();

private:
    // A folder that is not empty holds `blocked`, a final name no rename replaces; the two jobs' whole
    // outputs, told apart by their text, are made at `first` and `second`.
    void blockFinalName(const QString &blocked, const QString &first, const QString &second);
    // Entries for these file names (created empty in the work folder), once their probes have ended.
    bool addEntries(FileList &files, const QStringList &names);

    QTemporaryDir work;
    QTemporaryDir out;
    QString whole;
    QString pids;
    QString starts;
    QString probeGo;
    QString go;
};

void RunJobsTest::initTestCase()
{
    QVERIFY(work.isValid());
    whole = work.filePath(QStringLiteral("whole.mp4"));
    QVERIFY(TestSupport::writeFile(whole, TestSupport::wholeMp4("frames")));
    QCOMPARE(mp4Layout(whole), Mp4Layout::IndexFirst);
}

void RunJobsTest::init()
{
    QVERIFY(out.isValid());
    QVERIFY(QDir(out.path()).removeRecursively() && QDir().mkpath(out.path()));
    pids = work.filePath(QStringLiteral("pids"));
    starts = work.filePath(QStringLiteral("starts"));
    probeGo = work.filePath(QStringLiteral("probe-go"));
    go = work.filePath(QStringLiteral("go"));
    for (const QString &file : {pids, starts, probeGo, go})
        QFile::remove(file);
    TestSupport::useFakeProgram(QStringLiteral("ffprobe"), fakeProbe(probeGo));
}

void RunJobsTest::cleanup()
{
    // Whatever a test did, no fake it started may still run.
    for (qint64 pid : pidsIn(pids))
        QVERIFY2(!processAlive(pid), qPrintable(QString::number(pid)));
    TestSupport::useRealTools();
}

bool RunJobsTest::addEntries(FileList &files, const QStringList &names)
{
    QStringList paths;
    for (const QString &name : names) {
        paths << work.filePath(name);
        if (!TestSupport::writeFile(paths.last(), QByteArray()))
            return false;
    }
    const int first = files.count();
    if (files.append(paths) != names.size())
        return false;
    return QTest::qWaitFor(
        [&] {
            for (int row = first; row < files.count(); ++row) {
                if (!files.at(row).probed && !files.at(row).path.contains(QLatin1String("rejected")))
                    return false;
            }
            return true;
        },
        timeout);
}

void RunJobsTest::jobEnds_data()
{
    QTest::addColumn<QByteArray>("ending"); // what the fake ffmpeg does after noting its start
    QTest::addColumn<bool>("present");      // false: no ffmpeg anywhere
    QTest::addColumn<Action>("action");
    QTest::addColumn<QList<Row>>("rows");               // the entries left, in order
    QTest::addColumn<QStringList>("outputs");           // what the output folder holds at the end
    QTest::addColumn<int>("jobs");                      // ffmpeg processes started
    QTest::addColumn<QList<int>>("finished");           // taken, succeeded, failed; empty: never told
    QTest::addColumn<bool>("logsHoldReport");           // each log is the command line and what the fake said
    QTest::addColumn<QList<EncodeRun::JobEnd>>("ends"); // how each job ended, as the run told it

    const QByteArray hang = "truncate-output\nstderr " + fakeWord(QString::fromLatin1(halfTime)) + "\nhang\n";
    const QString failed = Texts::encoderFailed();
    const QString incomplete = Texts::incompleteOutput();
    const QString crashed = Texts::encoderProcessError().arg(int(QProcess::Crashed));
    const QString missing = Texts::toolNotFound().arg(QStringLiteral("ffmpeg"));
    const QStringList logs{QStringLiteral("first @a14m0c1.log"), QStringLiteral("second @a14m0c1.log")};
    using End = EncodeRun::JobEnd;
    const QList<End> succeeded{End::Succeeded, End::Succeeded};
    const QList<End> encoderFailed{End::EncoderFailed, End::EncoderFailed};
    const QList<End> processError{End::ProcessError, End::ProcessError};
    const QList<End> stopped{End::Stopped};

    QTest::newRow("success") << "stderr " + fakeWord(QString::fromLatin1(halfTime + wholeTime)) +
                                    "\ncopy-output " + fakeWord(whole) + "\nexit 0\n"
                             << true << Action::None
                             << QList<Row>{{QString(), 1000, true}, {QString(), 1000, true}}
                             << QStringList{logs.at(0), QStringLiteral("first @a14m0c1.mp4"), logs.at(1),
                                            QStringLiteral("second @a14m0c1.mp4")}
                             << 2 << QList<int>{2, 2, 0} << true << succeeded;
    QTest::newRow("exit 1") << "write-output partial\nstderr " +
                                   fakeWord(QString::fromLatin1(halfTime) +
                                            QStringLiteral("Conversion failed!\n")) +
                                   "\nexit 1\n"
                            << true << Action::None << QList<Row>{{failed, 500, true}, {failed, 500, true}}
                            << logs << 2 << QList<int>{2, 0, 2} << true << encoderFailed;
    // ffmpeg's exit code alone is not trusted: the output is no MP4 with its index.
    QTest::newRow("exit 0, output not whole")
        << "write-output partial\nstderr " + fakeWord(QString::fromLatin1(halfTime)) + "\nexit 0\n"
        << true << Action::None << QList<Row>{{incomplete, 500, true}, {incomplete, 500, true}} << logs << 2
        << QList<int>{2, 0, 2} << true << QList<End>{End::OutputIncomplete, End::OutputIncomplete};
    QTest::newRow("crash") << "truncate-output\nstderr " + fakeWord(QString::fromLatin1(halfTime)) +
                                  "\ncrash\n"
                           << true << Action::None << QList<Row>{{crashed, 500, true}, {crashed, 500, true}}
                           << logs << 2 << QList<int>{2, 0, 2} << true
                           << QList<End>{End::EncoderCrashed, End::EncoderCrashed};
    // The log is made before ffmpeg is started; nothing is written into it.
    QTest::newRow("ffmpeg missing") << QByteArray() << false << Action::None
                                    << QList<Row>{{missing, 0, true}, {missing, 0, true}} << logs << 0
                                    << QList<int>{2, 0, 2} << false << processError;
    // A stop deletes the job's files and leaves the row without a message; the next entry is not started.
    QTest::newRow("stop") << hang << true << Action::Stop
                          << QList<Row>{{QString(), 500, true}, {QString(), 0, false}} << QStringList() << 1
                          << QList<int>() << false << stopped;
    // The entry goes at once with its temporary output; its log stays to tell what happened. The run goes on
    // with the next entry. The user ended the removed entry's job: it is stopped, not failed.
    QTest::newRow("remove the current entry")
        << hang << true << Action::RemoveCurrent << QList<Row>{{QString(), 500, true}}
        << QStringList{logs.at(0)} << 2 << QList<int>() << true << QList<End>{End::Stopped, End::Stopped};
    // Unlike a stop, the end of the run keeps the log; no other job starts.
    // Destroyed with its owner (a close, a signal), the run cleans up as a stop does.
    QTest::newRow("destroy the run") << hang << true << Action::Destroy
                                     << QList<Row>{{QString(), 500, true}, {QString(), 0, false}}
                                     << QStringList() << 1 << QList<int>() << true << stopped;
}

void RunJobsTest::jobEnds()
{
    QFETCH(QByteArray, ending);
    QFETCH(bool, present);
    QFETCH(Action, action);
    QFETCH(QList<Row>, rows);
    QFETCH(QStringList, outputs);
    QFETCH(int, jobs);
    QFETCH(QList<int>, finished);
    QFETCH(bool, logsHoldReport);
    QFETCH(QList<EncodeRun::JobEnd>, ends);

    // A missing ffmpeg must be missing from the PATH too, or the system's copy is started instead.
    std::optional<TestSupport::ToolsOnPath> nothingOnPath;
    if (present) {
        TestSupport::useFakeProgram(QStringLiteral("ffmpeg"), "append-last " + fakeWord(starts) +
                                                                  "\nappend-pid " + fakeWord(pids) + "\n" +
                                                                  ending);
    } else {
        nothingOnPath.emplace();
        TestSupport::removeTool(QStringLiteral("ffmpeg"));
    }
    FileList files;
    auto run = std::make_unique<EncodeRun>(&files);
    QVERIFY(addEntries(files, {QStringLiteral("first.wav"), QStringLiteral("second.wav")}));
    const quint64 firstId = files.at(0).id;
    const QString first = out.filePath(QStringLiteral("first @a14m0c1"));
    const QString second = out.filePath(QStringLiteral("second @a14m0c1"));
    QSignalSpy ended(run.get(), &EncodeRun::runFinished);
    QSignalSpy jobsEnded(run.get(), &EncodeRun::jobEnded);

    run->start(QDir(out.path()), EncodeSettings());
    if (action != Action::None) {
        QTRY_COMPARE_WITH_TIMEOUT(files.at(0).progress, 500, timeout);
        QVERIFY(QFile::exists(first + QStringLiteral(".mp4.part")));
        QVERIFY(QFile::exists(first + QStringLiteral(".log")));
    }
    switch (action) {
    case Action::None:
        break;
    case Action::Stop:
        run->stop();
        QVERIFY(!run->isRunning());
        break;
    case Action::RemoveCurrent:
        run->removeEntry(firstId);
        QVERIFY(!files.find(firstId));
        QVERIFY(!QFile::exists(first + QStringLiteral(".mp4.part")));
        QVERIFY(run->isRunning());
        QTRY_COMPARE_WITH_TIMEOUT(files.at(0).progress, 500, timeout);
        QVERIFY(QFile::exists(second + QStringLiteral(".mp4.part")));
        run->stop();
        break;
    case Action::Destroy:
        run.reset();
        break;
    }
    if (run)
        QTRY_VERIFY_WITH_TIMEOUT(!run->isRunning(), timeout);
    // Nothing more comes from processes that were ended.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QCOMPARE(files.count(), rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        const FileEntry &entry = files.at(i);
        QCOMPARE(entry.message, rows.at(i).message);
        QCOMPARE(entry.progress, rows.at(i).progress);
        QCOMPARE(entry.done, rows.at(i).done);
        QVERIFY(!entry.invalid);
        QVERIFY(!entry.pace);
    }
    QCOMPARE(filesIn(out.path()), outputs);
    for (const QString &name : outputs) {
        const QString path = out.filePath(name);
        if (name.endsWith(QLatin1String(".mp4")))
            QCOMPARE(readAll(path), readAll(whole));
        else if (logsHoldReport)
            QVERIFY2(readAll(path).startsWith("ffmpeg ") && readAll(path).contains(halfTime),
                     qPrintable(name));
        else
            QCOMPARE(readAll(path), QByteArray());
    }
    const QList<qint64> started = pidsIn(pids);
    QCOMPARE(started.size(), jobs);
    QCOMPARE(lines(starts).size(), jobs);
    if (jobs > 0)
        QCOMPARE(lines(starts).first(), first + QStringLiteral(".mp4.part"));
    for (qint64 pid : started)
        QVERIFY2(!processAlive(pid), qPrintable(QString::number(pid)));
    if (finished.isEmpty()) {
        QCOMPARE(ended.size(), 0);
    } else {
        QCOMPARE(ended.size(), 1);
        QCOMPARE(
            (QList<int>{ended.at(0).at(0).toInt(), ended.at(0).at(1).toInt(), ended.at(0).at(2).toInt()}),
            finished);
    }
    QList<EncodeRun::JobEnd> told;
    for (const QList<QVariant> &signal : jobsEnded)
        told << signal.at(1).value<EncodeRun::JobEnd>();
    QCOMPARE(told, ends);
    if (run)
        QVERIFY(run->entriesInHand().isEmpty());
}

enum class Change
{
    RemovePending, // the last entry
    RemoveCurrent,
    AddTwo,
    RejectLast, // the last entry's probe ends, with a failure
};
Q_DECLARE_METATYPE(Change)

void RunJobsTest::place_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<Change>("change");       // made while the first job waits
    QTest::addColumn<QList<int>>("places");   // position, total, position, total...
    QTest::addColumn<QList<int>>("finished"); // taken, succeeded, failed

    const QStringList three{QStringLiteral("a.wav"), QStringLiteral("b.wav"), QStringLiteral("c.wav")};
    QTest::newRow("pending entry removed")
        << three << Change::RemovePending << QList<int>{1, 3, 1, 2, 2, 2} << QList<int>{2, 2, 0};
    // The removed entry's job was ended by the user, not by the file: it counts neither as a success nor as
    // a failure, and the run goes on as if the entry had never been taken.
    QTest::newRow("current entry removed")
        << three << Change::RemoveCurrent << QList<int>{1, 3, 1, 2, 2, 2} << QList<int>{2, 2, 0};
    QTest::newRow("entries added") << QStringList{QStringLiteral("a.wav"), QStringLiteral("b.wav")}
                                   << Change::AddTwo << QList<int>{1, 2, 1, 4, 2, 4, 3, 4, 4, 4}
                                   << QList<int>{4, 4, 0};
    // Counted while its probe goes, as it may turn out valid.
    QTest::newRow("entry rejected during the run")
        << QStringList{QStringLiteral("a.wav"), QStringLiteral("b.wav"), QStringLiteral("rejected.wav")}
        << Change::RejectLast << QList<int>{1, 3, 1, 2, 2, 2} << QList<int>{2, 2, 0};
}

void RunJobsTest::place()
{
    QFETCH(QStringList, names);
    QFETCH(Change, change);
    QFETCH(QList<int>, places);
    QFETCH(QList<int>, finished);

    // Each job waits for `go`, which once made lets every later one through at once.
    TestSupport::useFakeProgram(QStringLiteral("ffmpeg"),
                                "append-pid " + fakeWord(pids) + "\nwait-for " + fakeWord(go) + "\nstderr " +
                                    fakeWord(QString::fromLatin1(wholeTime)) + "\ncopy-output " +
                                    fakeWord(whole) + "\nexit 0\n");
    FileList files;
    EncodeRun run(&files);
    QVERIFY(addEntries(files, names));
    QSignalSpy told(&run, &EncodeRun::placeChanged);
    QSignalSpy jobs(&run, &EncodeRun::jobStarted);
    QSignalSpy ended(&run, &EncodeRun::runFinished);

    run.start(QDir(out.path()), EncodeSettings());
    QCOMPARE(run.entriesInHand().size(), 1);
    QVERIFY(run.encoderProcess(run.entriesInHand().constFirst()));
    switch (change) {
    case Change::RemovePending:
        run.removeEntry(files.at(files.count() - 1).id);
        break;
    case Change::RemoveCurrent:
        run.removeEntry(run.entriesInHand().constFirst());
        break;
    case Change::AddTwo:
        QVERIFY(addEntries(files, {QStringLiteral("c.wav"), QStringLiteral("d.wav")}));
        break;
    case Change::RejectLast:
        QVERIFY(TestSupport::writeFile(probeGo, QByteArray()));
        QTRY_VERIFY_WITH_TIMEOUT(files.at(files.count() - 1).probed, timeout);
        QVERIFY(files.at(files.count() - 1).invalid);
        break;
    }
    QVERIFY(TestSupport::writeFile(go, QByteArray()));
    QTRY_VERIFY_WITH_TIMEOUT(!run.isRunning(), timeout);

    QList<int> seen;
    for (const QList<QVariant> &signal : told) {
        // One job in hand: the lowest place and the highest are one.
        QCOMPARE(signal.at(0), signal.at(1));
        seen << signal.at(0).toInt() << signal.at(2).toInt();
    }
    QCOMPARE(seen, places);
    // Each job's start tells its place in both ways alike.
    for (const QList<QVariant> &signal : jobs)
        QVERIFY(told.contains(QList<QVariant>{signal.at(1), signal.at(1), signal.at(2)}));
    // A job ended by its entry's removal started, but is not one the run counts at its end.
    QCOMPARE(jobs.size(), finished.at(0) + (change == Change::RemoveCurrent ? 1 : 0));
    QCOMPARE(ended.size(), 1);
    QCOMPARE((QList<int>{ended.at(0).at(0).toInt(), ended.at(0).at(1).toInt(), ended.at(0).at(2).toInt()}),
             finished);
    QCOMPARE(files.pendingCount(), 0);
}

void RunJobsTest::blockFinalName(const QString &blocked, const QString &first, const QString &second)
{
    QVERIFY(QDir().mkpath(blocked));
    QVERIFY(TestSupport::writeFile(blocked + QStringLiteral("/keep"), "x"));
    QVERIFY(TestSupport::writeFile(first, TestSupport::wholeMp4("first job")));
    QVERIFY(TestSupport::writeFile(second, TestSupport::wholeMp4("second job")));
}

void RunJobsTest::outputKeptUnderFreeName()
{
    // The first job's output cannot take its name (a folder that is not empty holds it, which no rename
    // replaces, as a file a player holds open on Windows): it takes " (2)". The second job, of the same base
    // name, must not take that name in turn and replace it.
    const QString blocked = out.filePath(QStringLiteral("talk @a14m0c1.mp4"));
    const QString firstOutput = work.filePath(QStringLiteral("first.mp4"));
    const QString secondOutput = work.filePath(QStringLiteral("second.mp4"));
    blockFinalName(blocked, firstOutput, secondOutput);
    if (QTest::currentTestFailed())
        return;
    TestSupport::useFakeProgram(QStringLiteral("ffmpeg"),
                                "append-pid " + fakeWord(pids) + "\nappend-last " + fakeWord(starts) +
                                    "\nstderr " + fakeWord(QString::fromLatin1(wholeTime)) +
                                    "\nif-args-contain talk.wav\ncopy-output " + fakeWord(firstOutput) +
                                    "\nif-args-contain talk.m4a\ncopy-output " + fakeWord(secondOutput) +
                                    "\nexit 0\n");
    FileList files;
    EncodeRun run(&files);
    QVERIFY(addEntries(files, {QStringLiteral("talk.wav"), QStringLiteral("talk.m4a")}));

    run.start(QDir(out.path()), EncodeSettings());
    QTRY_VERIFY_WITH_TIMEOUT(!run.isRunning(), timeout);

    for (int row = 0; row < 2; ++row) {
        QCOMPARE(files.at(row).message, QString());
        QCOMPARE(files.at(row).progress, 1000);
    }
    QCOMPARE(filesIn(out.path()),
             QStringList({QStringLiteral("talk @a14m0c1 (2).mp4"), QStringLiteral("talk @a14m0c1 (3).log"),
                          QStringLiteral("talk @a14m0c1 (3).mp4"), QStringLiteral("talk @a14m0c1.log"),
                          QStringLiteral("talk @a14m0c1.mp4")}));
    QCOMPARE(readAll(out.filePath(QStringLiteral("talk @a14m0c1 (2).mp4"))), readAll(firstOutput));
    QCOMPARE(readAll(out.filePath(QStringLiteral("talk @a14m0c1 (3).mp4"))), readAll(secondOutput));
    QCOMPARE(readAll(blocked + QStringLiteral("/keep")), QByteArray("x"));
}

// A step of a run with several jobs in hand, as a test acts it out; names are the table's file names.
struct Step
{
    enum Kind
    {
        InHand,       // wait until exactly these jobs are in hand, each having reported half its time
        Go,           // let the job go on: it ends as its name says ("fails": exit 1, else a whole output)
        Stop,         // the run's stop
        Remove,       // the entry's removal
        RemoveFolder, // the output folder goes, with what is in it
        Destroy,      // the run is destroyed
        ProbeGo,      // the probes of names holding "slow" end
        Ended,        // wait until the run has ended
    } kind;
    QStringList names;
};
Q_DECLARE_METATYPE(Step)

namespace {

Step inHand(const QStringList &names) { return {Step::InHand, names}; }
Step release(const QString &name) { return {Step::Go, {name}}; }
Step act(Step::Kind kind, const QString &name = QString()) { return {kind, {name}}; }

} // namespace

void RunJobsTest::severalJobs_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<Step>>("steps");
    // How each job ended, in the order the run told it, as "name: end".
    QTest::addColumn<QStringList>("ends");
    QTest::addColumn<QStringList>("outputs");  // what the output folder holds at the end
    QTest::addColumn<QList<int>>("finished");  // taken, succeeded, failed; empty: never told
    QTest::addColumn<QStringList>("messages"); // of the entries left, in order; "-" for an entry not done

    const QStringList abc{QStringLiteral("alpha"), QStringLiteral("bravo"), QStringLiteral("charlie")};
    const QString failed = Texts::encoderFailed();
    const QString folder = Texts::outputFolderUnavailable();
    // The log and the output of each base; of those ending in ".log", the log alone.
    const auto files = [](std::initializer_list<const char *> bases) {
        QStringList list;
        for (const char *name : bases) {
            QString base = QString::fromUtf8(name);
            const bool logOnly = base.endsWith(QLatin1String(".log"));
            base.remove(QStringLiteral(".log"));
            list << base + QStringLiteral(" @a14m0c1.log");
            if (!logOnly)
                list << base + QStringLiteral(" @a14m0c1.mp4");
        }
        list.sort();
        return list;
    };

    // The third waits for a place; the first to end gives it one, though the second still runs.
    QTest::newRow("two in hand, all succeed")
        << 2 << abc
        << QList<Step>{inHand({QStringLiteral("alpha"), QStringLiteral("bravo")}),
                       release(QStringLiteral("alpha")),
                       inHand({QStringLiteral("bravo"), QStringLiteral("charlie")}),
                       release(QStringLiteral("charlie")),
                       inHand({QStringLiteral("bravo")}),
                       release(QStringLiteral("bravo")),
                       act(Step::Ended)}
        << QStringList{QStringLiteral("alpha: Succeeded"), QStringLiteral("charlie: Succeeded"),
                       QStringLiteral("bravo: Succeeded")}
        << files({"alpha", "bravo", "charlie"}) << QList<int>{3, 3, 0}
        << QStringList{QString(), QString(), QString()};
    QTest::newRow("three in hand, one fails while the others go on")
        << 3
        << QStringList{QStringLiteral("alpha"), QStringLiteral("bravo-fails"), QStringLiteral("charlie"),
                       QStringLiteral("delta")}
        << QList<Step>{inHand({QStringLiteral("alpha"), QStringLiteral("bravo-fails"),
                               QStringLiteral("charlie")}),
                       release(QStringLiteral("bravo-fails")),
                       inHand({QStringLiteral("alpha"), QStringLiteral("charlie"), QStringLiteral("delta")}),
                       release(QStringLiteral("alpha")),
                       inHand({QStringLiteral("charlie"), QStringLiteral("delta")}),
                       release(QStringLiteral("charlie")),
                       inHand({QStringLiteral("delta")}),
                       release(QStringLiteral("delta")),
                       act(Step::Ended)}
        << QStringList{QStringLiteral("bravo-fails: EncoderFailed"), QStringLiteral("alpha: Succeeded"),
                       QStringLiteral("charlie: Succeeded"), QStringLiteral("delta: Succeeded")}
        << files({"alpha", "bravo-fails.log", "charlie", "delta"}) << QList<int>{4, 3, 1}
        << QStringList{QString(), failed, QString(), QString()};
    // Both are killed at once and leave nothing; the third never starts.
    QTest::newRow("stop with two in hand")
        << 2 << abc
        << QList<Step>{inHand({QStringLiteral("alpha"), QStringLiteral("bravo")}), act(Step::Stop)}
        << QStringList{QStringLiteral("alpha: Stopped"), QStringLiteral("bravo: Stopped")} << QStringList()
        << QList<int>() << QStringList{QString(), QString(), QStringLiteral("-")};
    // The removed entry's job alone ends; the next entry takes its place.
    QTest::newRow("one in hand removed")
        << 2 << abc
        << QList<Step>{inHand({QStringLiteral("alpha"), QStringLiteral("bravo")}),
                       act(Step::Remove, QStringLiteral("alpha")),
                       inHand({QStringLiteral("bravo"), QStringLiteral("charlie")}),
                       release(QStringLiteral("bravo")),
                       inHand({QStringLiteral("charlie")}),
                       release(QStringLiteral("charlie")),
                       act(Step::Ended)}
        << QStringList{QStringLiteral("alpha: Stopped"), QStringLiteral("bravo: Succeeded"),
                       QStringLiteral("charlie: Succeeded")}
        << files({"alpha.log", "bravo", "charlie"}) << QList<int>{2, 2, 0}
        << QStringList{QString(), QString()};
    // The folder goes while both jobs still write: the run sees it at once rather than when a job ends.
    // The first job in hand tells why, the other one ends as stopped (not counted as failed) and the run
    // ends with them, though neither ffmpeg would ever end by itself.
    QTest::newRow("output folder removed with two in hand")
        << 2 << QStringList{QStringLiteral("alpha"), QStringLiteral("bravo"), QStringLiteral("charlie")}
        << QList<Step>{inHand({QStringLiteral("alpha"), QStringLiteral("bravo")}), act(Step::RemoveFolder),
                       act(Step::Ended)}
        << QStringList{QStringLiteral("alpha: OutputFolderUnavailable"), QStringLiteral("bravo: Stopped")}
        << QStringList() << QList<int>{2, 0, 1} << QStringList{folder, QString(), QStringLiteral("-")};
    // Two files of one name in two folders: the second takes " (2)" from its start, as it would one job at
    // a time, and neither writes over the other.
    QTest::newRow("two of the same name at once")
        << 2 << QStringList{QStringLiteral("one/talk"), QStringLiteral("two/talk")}
        << QList<Step>{inHand({QStringLiteral("one/talk"), QStringLiteral("two/talk")}),
                       release(QStringLiteral("two/talk")), inHand({QStringLiteral("one/talk")}),
                       release(QStringLiteral("one/talk")), act(Step::Ended)}
        << QStringList{QStringLiteral("two/talk: Succeeded"), QStringLiteral("one/talk: Succeeded")}
        << QStringList{QStringLiteral("talk @a14m0c1 (2).log"), QStringLiteral("talk @a14m0c1 (2).mp4"),
                       QStringLiteral("talk @a14m0c1.log"), QStringLiteral("talk @a14m0c1.mp4")}
        << QList<int>{2, 2, 0} << QStringList{QString(), QString()};
    // Both die with the run; their logs stay to tell what happened.
    QTest::newRow("run destroyed with two in hand")
        << 2 << abc
        << QList<Step>{inHand({QStringLiteral("alpha"), QStringLiteral("bravo")}), act(Step::Destroy)}
        << QStringList{QStringLiteral("alpha: Stopped"), QStringLiteral("bravo: Stopped")} << QStringList()
        << QList<int>() << QStringList{QString(), QString(), QStringLiteral("-")};
    // The run reaches an entry still being probed: the job in hand goes on, and no later entry starts
    // before it.
    QTest::newRow("a job waits for a probe while another runs")
        << 2 << QStringList{QStringLiteral("alpha"), QStringLiteral("bravo-slow"), QStringLiteral("charlie")}
        << QList<Step>{inHand({QStringLiteral("alpha")}),
                       release(QStringLiteral("alpha")),
                       inHand({}),
                       act(Step::ProbeGo),
                       inHand({QStringLiteral("bravo-slow"), QStringLiteral("charlie")}),
                       release(QStringLiteral("bravo-slow")),
                       inHand({QStringLiteral("charlie")}),
                       release(QStringLiteral("charlie")),
                       act(Step::Ended)}
        << QStringList{QStringLiteral("alpha: Succeeded"), QStringLiteral("bravo-slow: Succeeded"),
                       QStringLiteral("charlie: Succeeded")}
        << files({"alpha", "bravo-slow", "charlie"}) << QList<int>{3, 3, 0}
        << QStringList{QString(), QString(), QString()};
}

void RunJobsTest::severalJobs()
{
    QFETCH(int, limit);
    QFETCH(QStringList, names);
    QFETCH(QList<Step>, steps);
    QFETCH(QStringList, ends);
    QFETCH(QStringList, outputs);
    QFETCH(QList<int>, finished);
    QFETCH(QStringList, messages);

    // Each job notes its start, reports half its time and waits for its own go; then one whose name says
    // so fails, the others write a whole output.
    QTemporaryDir gates;
    QVERIFY(gates.isValid());
    const auto goFile = [&gates](const QString &name) {
        return gates.filePath(QString(name).replace(QLatin1Char('/'), QLatin1Char('-')));
    };
    QByteArray fake = "append-last " + fakeWord(starts) + "\nappend-pid " + fakeWord(pids) +
                      "\ntruncate-output\nstderr " + fakeWord(QString::fromLatin1(halfTime)) + "\n";
    for (const QString &name : names)
        fake += "if-args-contain " + fakeWord(work.filePath(name) + QStringLiteral(".wav")) + "\nwait-for " +
                fakeWord(goFile(name)) + "\n";
    fake += "if-args-contain -fails\nexit 1\nstderr " + fakeWord(QString::fromLatin1(wholeTime)) +
            "\ncopy-output " + fakeWord(whole) + "\nexit 0\n";
    TestSupport::useFakeProgram(QStringLiteral("ffmpeg"), fake);
    // The probe of a name holding "slow" waits for the test.
    const QByteArray report = TestSupport::probeReport(
        "3.000000", {R"({"codec_type":"audio","codec_name":"pcm_s16le","channels":1,"sample_rate":"44100",)"
                     R"("bit_rate":"705600"})"});
    TestSupport::useFakeProgram(QStringLiteral("ffprobe"),
                                "if-args-contain -slow\nwait-for " + fakeWord(probeGo) + "\nstdout " +
                                    fakeWord(QString::fromUtf8(report)) + "\nexit 0\n");

    QStringList paths;
    for (const QString &name : names) {
        paths << work.filePath(name + QStringLiteral(".wav"));
        QVERIFY(QDir().mkpath(QFileInfo(paths.last()).absolutePath()));
        QVERIFY(TestSupport::writeFile(paths.last(), QByteArray()));
    }
    // Declared before the run, which may still tell of its jobs as it goes.
    QHash<quint64, QString> nameOf;
    QStringList told;
    int mostInHand = 0;
    FileList files;
    auto run = std::make_unique<EncodeRun>(&files);
    run->setJobLimit(limit);
    QCOMPARE(files.append(paths), names.size());
    for (int row = 0; row < files.count(); ++row) {
        nameOf.insert(files.at(row).id, names.at(row));
        if (!names.at(row).contains(QLatin1String("slow")))
            QTRY_VERIFY_WITH_TIMEOUT(files.at(row).probed, timeout);
    }
    connect(run.get(), &EncodeRun::jobEnded, this, [&](quint64 id, EncodeRun::JobEnd end) {
        told << nameOf.value(id) + QStringLiteral(": ") +
                    QString::fromLatin1(QMetaEnum::fromType<EncodeRun::JobEnd>().valueToKey(int(end)));
    });
    connect(run.get(), &EncodeRun::jobStarted, this,
            [&] { mostInHand = std::max(mostInHand, int(run->entriesInHand().size())); });
    QSignalSpy ended(run.get(), &EncodeRun::runFinished);
    const auto idOf = [&](const QString &name) {
        return nameOf.key(name);
    };

    run->start(QDir(out.path()), EncodeSettings());
    for (const Step &step : steps) {
        switch (step.kind) {
        case Step::InHand: {
            QList<quint64> expected;
            for (const QString &name : step.names)
                expected << idOf(name);
            QTRY_COMPARE_WITH_TIMEOUT(run->entriesInHand(), expected, timeout);
            for (quint64 id : expected) {
                QTRY_COMPARE_WITH_TIMEOUT(files.find(id)->progress, 500, timeout);
                QVERIFY(QFile::exists(partFile(run->outputBase(id))));
            }
            QVERIFY(run->isRunning());
            break;
        }
        case Step::Go:
            QVERIFY(TestSupport::writeFile(goFile(step.names.at(0)), QByteArray()));
            break;
        case Step::Stop:
            run->stop();
            QVERIFY(!run->isRunning());
            break;
        case Step::Remove:
            run->removeEntry(idOf(step.names.at(0)));
            QVERIFY(!files.find(idOf(step.names.at(0))));
            break;
        case Step::RemoveFolder:
#ifdef Q_OS_WIN
            QSKIP("Windows lets no folder go while the jobs in hand hold files in it open");
#endif
            QVERIFY(QDir(out.path()).removeRecursively());
            break;
        case Step::Destroy:
            run.reset();
            break;
        case Step::ProbeGo:
            QVERIFY(TestSupport::writeFile(probeGo, QByteArray()));
            break;
        case Step::Ended:
            QTRY_VERIFY_WITH_TIMEOUT(!run->isRunning(), timeout);
            break;
        }
    }
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QCOMPARE(told, ends);
    QVERIFY(mostInHand <= limit);
    QCOMPARE(filesIn(out.path()), outputs);
    for (const QString &name : outputs) {
        if (name.endsWith(QLatin1String(".mp4")))
            QCOMPARE(readAll(out.filePath(name)), readAll(whole));
        else
            QVERIFY2(readAll(out.filePath(name)).startsWith("ffmpeg "), qPrintable(name));
    }
    // No two jobs ever wrote to one file.
    const QStringList written = lines(starts);
    QCOMPARE(QSet<QString>(written.begin(), written.end()).size(), written.size());
    if (finished.isEmpty()) {
        QCOMPARE(ended.size(), 0);
    } else {
        QCOMPARE(ended.size(), 1);
        QCOMPARE(
            (QList<int>{ended.at(0).at(0).toInt(), ended.at(0).at(1).toInt(), ended.at(0).at(2).toInt()}),
            finished);
    }
    QCOMPARE(files.count(), messages.size());
    for (int row = 0; row < files.count(); ++row) {
        const FileEntry &entry = files.at(row);
        QCOMPARE(entry.done, messages.at(row) != QLatin1String("-"));
        if (entry.done)
            QCOMPARE(entry.message, messages.at(row));
        QVERIFY(!entry.pace);
    }
    if (run)
        QVERIFY(run->entriesInHand().isEmpty());
}

void RunJobsTest::freeNameSkipsNamesInHand()
{
    // The first job's output cannot take its name (a folder holds it, as a player holds a file open on
    // Windows) while the second job, of the same base name, is in hand with " (2)": the first must skip
    // that name, or the second's rename would replace it.
    const QString blocked = out.filePath(QStringLiteral("talk @a14m0c1.mp4"));
    const QString firstOutput = work.filePath(QStringLiteral("first.mp4"));
    const QString secondOutput = work.filePath(QStringLiteral("second.mp4"));
    blockFinalName(blocked, firstOutput, secondOutput);
    if (QTest::currentTestFailed())
        return;
    TestSupport::useFakeProgram(
        QStringLiteral("ffmpeg"),
        "append-pid " + fakeWord(pids) + "\nstderr " + fakeWord(QString::fromLatin1(wholeTime)) +
            "\nif-args-contain talk.m4a\nwait-for " + fakeWord(go) +
            "\nif-args-contain talk.wav\ncopy-output " + fakeWord(firstOutput) +
            "\nif-args-contain talk.m4a\ncopy-output " + fakeWord(secondOutput) + "\nexit 0\n");
    FileList files;
    EncodeRun run(&files);
    run.setJobLimit(2);
    QVERIFY(addEntries(files, {QStringLiteral("talk.wav"), QStringLiteral("talk.m4a")}));
    QSignalSpy kept(&run, &EncodeRun::outputKept);

    run.start(QDir(out.path()), EncodeSettings());
    QCOMPARE(run.outputBase(files.at(1).id), out.filePath(QStringLiteral("talk @a14m0c1 (2)")));
    QTRY_VERIFY_WITH_TIMEOUT(files.at(0).done, timeout);
    QVERIFY(TestSupport::writeFile(go, QByteArray()));
    QTRY_VERIFY_WITH_TIMEOUT(!run.isRunning(), timeout);

    for (int row = 0; row < 2; ++row) {
        QCOMPARE(files.at(row).message, QString());
        QCOMPARE(files.at(row).progress, 1000);
    }
    QCOMPARE(kept.size(), 2);
    QCOMPARE(kept.at(0).at(1).toString(), out.filePath(QStringLiteral("talk @a14m0c1 (3).mp4")));
    QCOMPARE(kept.at(1).at(1).toString(), out.filePath(QStringLiteral("talk @a14m0c1 (2).mp4")));
    QCOMPARE(readAll(out.filePath(QStringLiteral("talk @a14m0c1 (3).mp4"))), readAll(firstOutput));
    QCOMPARE(readAll(out.filePath(QStringLiteral("talk @a14m0c1 (2).mp4"))), readAll(secondOutput));
    QCOMPARE(readAll(blocked + QStringLiteral("/keep")), QByteArray("x"));
}

void RunJobsTest::threadShare_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("count");
    // For each job that starts at once, how many jobs its share counts as running beside it, itself
    // included; 1 leaves x264 its own choice.
    QTest::addColumn<QList<int>>("atOnce");

    QTest::newRow("a lone file takes the whole machine") << 4 << 1 << QList<int>{1};
    QTest::newRow("fewer files than the limit share by the files") << 8 << 3 << QList<int>{3, 3, 3};
    // The limit caps the count although more entries wait.
    QTest::newRow("more files than the limit share by the limit") << 2 << 5 << QList<int>{2, 2};
}

void RunJobsTest::threadShare()
{
    QFETCH(int, limit);
    QFETCH(int, count);
    QFETCH(QList<int>, atOnce);

    const QString arguments = work.filePath(QStringLiteral("arguments"));
    QFile::remove(arguments);
    TestSupport::useFakeProgram(QStringLiteral("ffmpeg"), "append-args " + fakeWord(arguments) +
                                                              "\nappend-pid " + fakeWord(pids) + "\nhang\n");
    const QByteArray report = TestSupport::probeReport(
        "3.000000", {R"({"codec_type":"video","codec_name":"mpeg4","width":640,"height":360,)"
                     R"("r_frame_rate":"25/1","avg_frame_rate":"25/1"})"});
    TestSupport::useFakeProgram(QStringLiteral("ffprobe"),
                                "stdout " + fakeWord(QString::fromUtf8(report)) + "\n");
    FileList files;
    EncodeRun run(&files);
    run.setJobLimit(limit);
    QStringList names;
    for (int i = 0; i < count; ++i)
        names << QStringLiteral("clip%1.mp4").arg(i);
    QVERIFY(addEntries(files, names));

    run.start(QDir(out.path()), EncodeSettings());
    QTRY_COMPARE_WITH_TIMEOUT(lines(arguments).size(), atOnce.size(), timeout);
    const QStringList started = lines(arguments);
    for (int job = 0; job < atOnce.size(); ++job) {
        const int threads = encoderThreads(Platform::logicalCores(), atOnce.at(job));
        if (threads == 0)
            QVERIFY2(!started.at(job).contains(QLatin1String(" -threads ")), qPrintable(started.at(job)));
        else
            QVERIFY2(started.at(job).contains(QStringLiteral(" -threads %1 ").arg(threads)),
                     qPrintable(started.at(job)));
    }
    run.stop();
    QVERIFY(!run.isRunning());
}

void RunJobsTest::pieces_data()
{
    QTest::addColumn<QByteArray>("fake"); // what each ffmpeg does after noting its start
    QTest::addColumn<bool>("loudness");   // the sound is measured beside the pieces
    QTest::addColumn<bool>("stop");       // the run is stopped with the pieces at work
    QTest::addColumn<EncodeRun::JobEnd>("end");
    QTest::addColumn<QString>("message");

    QTest::newRow("stopped with the pieces at work")
        << QByteArray("hang\n") << false << true << EncodeRun::JobEnd::Stopped << QString();
    // The other pieces and the sound have nothing left to do.
    QTest::newRow("a piece fails") << QByteArray("if-args-contain piece-02\nexit 1\nhang\n") << false << false
                                   << EncodeRun::JobEnd::EncoderFailed << Texts::encoderFailed();
    QTest::newRow("stopped while the sound is measured")
        << QByteArray("hang\n") << true << true << EncodeRun::JobEnd::Stopped << QString();
    QTest::newRow("the measure beside the pieces fails")
        << QByteArray("if-args-contain print_format=json\nexit 1\nhang\n") << true << false
        << EncodeRun::JobEnd::LoudnessUnmeasured << Texts::loudnessMeasureFailed();
    // Not the measure's failure, though the measure had not ended.
    QTest::newRow("a piece fails while the sound is measured")
        << QByteArray("if-args-contain piece-02\nexit 1\nhang\n") << true << false
        << EncodeRun::JobEnd::EncoderFailed << Texts::encoderFailed();
}

void RunJobsTest::pieces()
{
    QFETCH(QByteArray, fake);
    QFETCH(bool, loudness);
    QFETCH(bool, stop);
    QFETCH(EncodeRun::JobEnd, end);
    QFETCH(QString, message);

    const QString arguments = work.filePath(QStringLiteral("arguments"));
    QFile::remove(arguments);
    TestSupport::useFakeProgram(QStringLiteral("ffmpeg"), "append-args " + fakeWord(arguments) +
                                                              "\nappend-pid " + fakeWord(pids) + "\n" + fake);
    const QByteArray report = TestSupport::probeReport(
        "40.000000", {R"({"codec_type":"video","codec_name":"h264","width":640,"height":360,)"
                      R"("r_frame_rate":"25/1","avg_frame_rate":"25/1"})",
                      R"({"codec_type":"audio","codec_name":"aac","channels":1,"sample_rate":"44100"})"});
    TestSupport::useFakeProgram(QStringLiteral("ffprobe"),
                                "stdout " + fakeWord(QString::fromUtf8(report)) + "\n");
    FileList files;
    EncodeRun run(&files);
    run.setJobLimit(4);
    SegmentRule rule;
    rule.offered = true;
    rule.thresholdSeconds = 20;
    rule.shortestPieceSeconds = 10;
    run.setSegmentRule(rule);
    QVERIFY(addEntries(files, {QStringLiteral("lecture.mp4")}));
    QList<EncodeRun::JobEnd> ends;
    connect(&run, &EncodeRun::jobEnded, this, [&](quint64, EncodeRun::JobEnd how) { ends << how; });

    EncodeSettings settings;
    settings.loudness = loudness;
    run.start(QDir(out.path()), settings);
    const quint64 id = files.at(0).id;
    const QString base = run.outputBase(id);
    QVERIFY(QFileInfo(piecesFolder(base)).isDir());
    if (stop) {
        // Four pieces and the sound (or its measure), each its own process that the job can reach.
        QTRY_COMPARE_WITH_TIMEOUT(run.job(id)->processes().size(), 5, timeout);
        QTRY_COMPARE_WITH_TIMEOUT(lines(arguments).size(), 5, timeout);
        QCOMPARE(lines(arguments).filter(QStringLiteral("print_format=json")).size(), loudness ? 1 : 0);
        // The row tells the pieces' encode, not a measure before it.
        QVERIFY(!files.at(0).measuring);
        run.stop();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!run.isRunning(), timeout);

    QCOMPARE(ends, QList<EncodeRun::JobEnd>{end});
    QCOMPARE(files.at(0).message, message);
    // No piece, folder or temporary output is left; a failed job keeps its log.
    QCOMPARE(filesIn(out.path()), stop ? QStringList() : QStringList{QFileInfo(logFile(base)).fileName()});
    if (!stop) {
        const QByteArray log = readAll(logFile(base));
        // Every process's command line, the four pieces and the sound; no join after the failure.
        QCOMPARE(log.count("ffmpeg "), 5);
        QVERIFY(!log.contains(" concat "));
    }
}

void RunJobsTest::keptPiecesNotTaken_data()
{
    QTest::addColumn<QString>("why");
    QTest::addColumn<bool>("kept"); // the folder is left as it was

    // The pieces a run cut short left of two files, that the run which goes on does not take.
    QTest::newRow("made for other settings") << QStringLiteral("settings") << false;
    QTest::newRow("the entry removed before the run") << QStringLiteral("removed") << false;
#ifndef Q_OS_WIN
    // Another copy's job writes the same output now: its pieces are its own. Windows takes no write lock on
    // a `.part` (an open file refuses deletion there), so only the pieces being written are safe there.
    QTest::newRow("another job writes the output") << QStringLiteral("locked") << true;
#endif
}

void RunJobsTest::keptPiecesNotTaken()
{
    QFETCH(QString, why);
    QFETCH(bool, kept);

    TestSupport::useFakeProgram(QStringLiteral("ffmpeg"), "copy-output " + fakeWord(whole) + "\n");
    FileList files;
    QVERIFY(addEntries(files, {QStringLiteral("a.wav"), QStringLiteral("b.wav")}));
    const quint64 id = files.at(why == QStringLiteral("removed") ? 1 : 0).id;
    const QString base =
        out.filePath(why == QStringLiteral("removed") ? QStringLiteral("b @old") : QStringLiteral("a @old"));
    JobPieces pieces;
    pieces.folder = piecesFolder(base);
    pieces.pieces = {PieceFile{Segment{0, 30}, QStringLiteral("piece-01.mp4"), true},
                     PieceFile{Segment{30, 0}, QStringLiteral("piece-02.mp4"), false}};
    QVERIFY(QDir().mkpath(pieces.folder));
    QVERIFY(TestSupport::writeFile(pieces.folder + QStringLiteral("/piece-01.mp4"), TestSupport::wholeMp4()));
    int lock = -1;
    if (why == QStringLiteral("locked"))
        lock = Platform::holdWriteLock(QFile::encodeName(partFile(base)).constData());
    const auto release = qScopeGuard([lock] { Platform::releaseWriteLock(lock); });
    EncodeRun run(&files);
    if (why == QStringLiteral("removed"))
        run.removeEntry(id);
    QSignalSpy finished(&run, &EncodeRun::runFinished);
    run.start(QDir(out.path()), EncodeSettings(), {}, 0, {{id, pieces}});
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, timeout);
    QCOMPARE(finished.first().at(1).toInt(), why == QStringLiteral("removed") ? 1 : 2);
    QCOMPARE(QFileInfo::exists(pieces.folder + QStringLiteral("/piece-01.mp4")), kept);
    QCOMPARE(QFileInfo::exists(pieces.folder), kept);
}

QTEST_GUILESS_MAIN(RunJobsTest)
#include "tst_runjobs.moc"
