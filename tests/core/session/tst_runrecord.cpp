#include "core/encoding/encodercommand.h"
#include "core/encoding/encoderun.h"
#include "core/encoding/segments.h"
#include "core/filelist/filelist.h"
#include "core/session/coalescedwriter.h"
#include "core/session/runrecord.h"
#include "core/system/platform.h"
#include "core/texts.h"

#include "support/testsupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// The code that a job with the default settings puts in its outputs' names, after the base.
QString code() { return outputName(EncodeInput{QString(), QString(), 1, 1}, EncodeSettings()); }

// `QVERIFY` cannot be used in a function that returns a value, so a list that does not read gives
// a warning, and the caller's own comparisons have to catch it.
SavedRun readList(const QString &path)
{
    const RunListRead read = runListFromJson(TestSupport::readAll(path));
    if (read.status != RunListRead::Status::Read)
        qWarning("the list does not read back: %s", qPrintable(read.error));
    return read.run;
}

// A list, its run and the record that follows them, as a window holds them.
struct Held
{
    // Members are constructed in the order they are declared, whatever the order here: the list,
    // then the run that points to it, then the record that points to both. They are destroyed in
    // reverse, so the pointers stay valid for as long as they are held. Keep the declarations in
    // this order.
    explicit Held(const QString &path) : run(&files), record(path, &files, &run) {}
    FileList files;
    EncodeRun run;
    RunRecord record;
};

#ifndef Q_OS_WIN
// A tmpfs of a few pages over a folder, which a test fills up or makes read-only and then frees again.
// Whatever is still mounted there goes, quietly, with it.
class SmallDisk
{
public:
    explicit SmallDisk(const QString &folder)
        : folder(folder), mounted(mount({QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                         QStringLiteral("size=256k"), QStringLiteral("tmpfs"), folder}))
    {}
    ~SmallDisk()
    {
        // The read-only bind over it, then the tmpfs itself.
        for (int i = 0; i < 2; ++i) {
            QProcess umount;
            umount.start(QStringLiteral("umount"), {folder});
            umount.waitForFinished();
        }
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool isMounted() const { return mounted; }
    // Fills the disk to its last page, or makes it read-only.
    bool block(bool full)
    {
        filled = full;
        if (!full)
            return mount({QStringLiteral("--bind"), folder, folder}) &&
                   mount({QStringLiteral("-o"), QStringLiteral("remount,bind,ro"), folder});
        QFile fill(filler());
        if (!fill.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return false;
        const QByteArray page(4096, 'f');
        while (fill.write(page) == page.size()) {
        }
        return true;
    }
    // Room again, or writable again.
    bool unblock()
    {
        return filled ? QFile::remove(filler()) : QProcess::execute(QStringLiteral("umount"), {folder}) == 0;
    }

private:
    static bool mount(const QStringList &arguments)
    {
        return QProcess::execute(QStringLiteral("mount"), arguments) == 0;
    }
    QString filler() const { return folder + QStringLiteral("/filler"); }

    const QString folder;
    const bool mounted;
    bool filled = false;
};
#endif

} // namespace

class RunRecordTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void writerCoalesces_data();
    void writerCoalesces();
    void writesPerJob_data();
    void writesPerJob();
    void removalsDuringAJob();
    void additionsDuringAJob();
    void fileFollowsTheRun();
    void secondCopy();
    void leftLocks_data();
    void leftLocks();
    void unwritable_data();
    void unwritable();
    void unwritableAtStart_data();
    void unwritableAtStart();
    void unreadable_data();
    void unreadable();
    void notInARun();
    void restore();
    void restoreDeletesOnlyOurs();
    void discard();

private:
    QStringList paths(int count) const;

    std::unique_ptr<QTemporaryDir> dir;
    QString listPath;
};

void RunRecordTest::initTestCase()
{
    qRegisterMetaType<RunRecord::Keeping>();
    // Probes that never end: the list's entries stay as they were added, and no real process runs per row.
    TestSupport::useFakeProgram(QStringLiteral("ffprobe"), "hang\n");
}

// Assigning the new folder destroys the previous `QTemporaryDir`, which removes its folder and
// contents. Nothing written by one row can be seen by the next.
void RunRecordTest::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    // A folder that does not exist yet, as for a first start of an installed copy.
    listPath = dir->filePath(QStringLiteral("config/ZorvEncoder.list.json"));
}

QStringList RunRecordTest::paths(int count) const
{
    QStringList list;
    // The number is padded with zeros to five digits, so 7 gives `media/f00007.mp4`. These are
    // just names; no such files are created.
    for (int i = 0; i < count; ++i)
        list << dir->filePath(QStringLiteral("media/f%1.mp4").arg(i, 5, 10, QLatin1Char('0')));
    return list;
}

void RunRecordTest::writerCoalesces_data()
{
    QTest::addColumn<QString>("calls"); // c: changed, s: soon, n: now, f: flush, e: the event loop runs
    QTest::addColumn<int>("writes");

    QTest::newRow("5000 changes") << QString(5000, QLatin1Char('c')) + QLatin1Char('e') << 1;
    QTest::newRow("changes, then a write now") << QStringLiteral("ccccne") << 1;
    // The first write is made at once. The two changes after it were not part of it, so they need
    // a second one, which they share.
    QTest::newRow("a write now, then changes") << QStringLiteral("ncce") << 2;
    // Each `n` takes the `s` before it along, so three pairs make three writes and not six, and
    // nothing is left over for the event loop.
    QTest::newRow("ends and starts of jobs") << QStringLiteral("snsnsne") << 3;
    QTest::newRow("soon, twice") << QStringLiteral("sse") << 1;
    QTest::newRow("flush with nothing waiting") << QStringLiteral("ffe") << 0;
    // The flush makes the write that the two changes were waiting for, and must also cancel the
    // wait, or the event loop would add a second.
    QTest::newRow("flush with changes waiting") << QStringLiteral("ccfe") << 1;
}

void RunRecordTest::writerCoalesces()
{
    QFETCH(QString, calls);
    QFETCH(int, writes);

    int written = 0;
    // A zero interval: every change would be written at the next turn of the event loop, and still the
    // changes made in one go make one write.
    CoalescedWriter writer(0, [&written] { ++written; });
    // `qAsConst` keeps the loop from detaching, and so copying, the string, which a range loop
    // over a non-const QString may do.
    for (const QChar call : qAsConst(calls)) {
        switch (call.toLatin1()) {
        case 'c':
            writer.changed();
            break;
        case 's':
            writer.soon();
            break;
        case 'n':
            writer.now();
            break;
        case 'f':
            writer.flush();
            break;
        case 'e':
            // Waiting for `isPending` to turn false lets a delayed write happen; the extra turn of
            // the event loop then gives a surplus write the chance to show up in the count.
            QTRY_VERIFY(!writer.isPending());
            QCoreApplication::processEvents();
            break;
        }
    }
    QCOMPARE(written, writes);
    // The writer's own counter must agree with the number of calls to its function, since the
    // tests below rely on such a count.
    QCOMPARE(writer.writes(), writes);
}

void RunRecordTest::writesPerJob_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("jobs");

    QTest::newRow("one job of 10 rows") << 10 << 1;
    QTest::newRow("10 jobs of 10 rows") << 10 << 10;
    // Here 51 writes are expected for 5000 rows, so the count follows the jobs and not the length
    // of the list. A row must not have more jobs than rows, because job n uses list row n.
    QTest::newRow("50 jobs of 5000 rows") << 5000 << 50;
}

void RunRecordTest::writesPerJob()
{
    QFETCH(int, rows);
    QFETCH(int, jobs);

    Held held(listPath);
    QVERIFY(held.record.acquire());
    held.files.append(paths(rows));
    // Hands over the folder and the settings before the run is announced as running; the record
    // needs both for the file it writes at the first launch.
    held.record.beginRun(dir->path(), EncodeSettings());
    emit held.run.runningChanged(true);
    for (int job = 0; job < jobs; ++job) {
        // The signals name an entry by its id and not by its row, since rows can move when others
        // are removed.
        const quint64 id = held.files.at(job).id;
        emit held.run.jobLaunching(id, dir->filePath(QStringLiteral("out/%1.mp4.part").arg(job)));
        emit held.run.jobEnded(id, EncodeRun::JobEnd::Succeeded);
    }
    emit held.run.runningChanged(false);
    QCoreApplication::processEvents();
    // One write as each job's ffmpeg starts, which carries the end of the job before it, and one at the
    // run's end, however long the list.
    QCOMPARE(held.record.writes(), jobs + 1);
    const SavedRun saved = readList(listPath);
    QCOMPARE(int(saved.entries.size()), rows);
    QVERIFY(!saved.running);
    // No launch follows the last job, so its end can reach the file just through the write at the
    // run's end. This is the entry that would be wrong if that write were left out.
    QCOMPARE(saved.entries[size_t(jobs - 1)].state, SavedEntry::State::Done);
}

void RunRecordTest::removalsDuringAJob()
{
    Held held(listPath);
    QVERIFY(held.record.acquire());
    held.files.append(paths(5000));
    held.record.beginRun(dir->path(), EncodeSettings());
    emit held.run.runningChanged(true);
    emit held.run.jobLaunching(held.files.at(0).id, dir->filePath(QStringLiteral("out/a.mp4.part")));
    // The event loop has not run yet: the write for a launch is made during the signal. It is also
    // the first one, so the start of the run by itself wrote nothing.
    QCOMPARE(held.record.writes(), 1);
    // Rows are taken from the end, so row 0, whose job is in hand, stays in the list.
    for (int i = 0; i < 4000; ++i)
        held.files.remove(held.files.at(held.files.count() - 1).id);
    // Four thousand removals while the job goes on make one write, within the interval.
    QTRY_COMPARE(held.record.writes(), 2);
    QCOMPARE(int(readList(listPath).entries.size()), 1000);
    // A timer still waiting could add a write after the count has reached 2, so the event loop
    // gets another turn before the count is checked again.
    QCoreApplication::processEvents();
    QCOMPARE(held.record.writes(), 2);
}

void RunRecordTest::additionsDuringAJob()
{
    Held held(listPath);
    QVERIFY(held.record.acquire());
    held.files.append(paths(2));
    held.record.beginRun(dir->path(), EncodeSettings());
    emit held.run.runningChanged(true);
    emit held.run.jobLaunching(held.files.at(0).id, dir->filePath(QStringLiteral("out/a.mp4.part")));
    QCOMPARE(held.record.writes(), 1);
    // Files handed over during the job are the run's at once: a kill before the job ends keeps them.
    const QStringList handed{dir->filePath(QStringLiteral("handed/a.mp4")),
                             dir->filePath(QStringLiteral("handed/b.mp4"))};
    held.files.append(handed);
    QTRY_COMPARE(held.record.writes(), 2);
    const SavedRun saved = readList(listPath);
    QCOMPARE(int(saved.entries.size()), 4);
    QCOMPARE(saved.entries[3].path, handed[1]);
    QCOMPARE(saved.entries[3].state, SavedEntry::State::Pending);
}

void RunRecordTest::fileFollowsTheRun()
{
    Held held(listPath);
    QVERIFY(held.record.acquire());
    held.files.append(paths(4));
    EncodeSettings settings;
    settings.frameRate = 15;
    held.record.beginRun(dir->filePath(QStringLiteral("out")), settings);
    // Nothing is written before the run has started.
    QVERIFY(!QFile::exists(listPath));
    emit held.run.runningChanged(true);

    // The ids are fetched while the rows are known; they stay usable after an entry has been
    // removed, as happens at the end of the test.
    const quint64 a = held.files.at(0).id;
    const quint64 b = held.files.at(1).id;
    const quint64 c = held.files.at(2).id;
    const QString partA = dir->filePath(QStringLiteral("out/a @x.mp4.part"));
    emit held.run.jobLaunching(a, partA);
    // Read straight after the signal with no event loop between: the name of the part file has to
    // be on disk by the time the launch signal returns, so that a program killed during the job
    // leaves a record of it.
    SavedRun saved = readList(listPath);
    QVERIFY(saved.running);
    QCOMPARE(saved.outputFolder, dir->filePath(QStringLiteral("out")));
    QCOMPARE(saved.settings.frameRate, 15);
    QCOMPARE(saved.entries[0].path, held.files.at(0).absolutePath);
    QCOMPARE(saved.entries[0].state, SavedEntry::State::InHand);
    QCOMPARE(saved.entries[0].file, partA);
    QCOMPARE(saved.entries[1].state, SavedEntry::State::Pending);

    emit held.run.jobEnded(a, EncodeRun::JobEnd::Succeeded);
    emit held.run.jobLaunching(b, dir->filePath(QStringLiteral("out/b.mp4.part")));
    // The message is put on the list's row before the end is signalled, and has to be there by
    // then for the saved entry to carry it.
    held.files.showMessage(b, QStringLiteral("ffmpeg failed"));
    emit held.run.jobEnded(b, EncodeRun::JobEnd::EncoderFailed);
    emit held.run.jobLaunching(c, dir->filePath(QStringLiteral("out/c.mp4.part")));
    // The ends of a and b were not followed by a read. Both must be in the write made as c starts.
    saved = readList(listPath);
    QCOMPARE(saved.entries[0].state, SavedEntry::State::Done);
    // A job that succeeded is recorded under its final name: `a @x.mp4.part` loses `.part` and
    // becomes `a @x.mp4`.
    QCOMPARE(saved.entries[0].file, dir->filePath(QStringLiteral("out/a @x.mp4")));
    QCOMPARE(saved.entries[1].state, SavedEntry::State::Failed);
    QCOMPARE(saved.entries[1].message, QStringLiteral("ffmpeg failed"));
    QCOMPARE(saved.entries[2].state, SavedEntry::State::InHand);

    // A stop: the stopped job is to do again, and the run is over.
    emit held.run.jobEnded(c, EncodeRun::JobEnd::Stopped);
    emit held.run.runningChanged(false);
    saved = readList(listPath);
    QVERIFY(!saved.running);
    QCOMPARE(saved.entries[2].state, SavedEntry::State::Pending);
    QVERIFY(saved.entries[2].file.isEmpty());

    // Changes after the run's end are not the run's: the file stays as the end left it.
    const int writes = held.record.writes();
    held.files.remove(a);
    // Even a signal that would turn the failed b into a done entry is ignored once the run is
    // over.
    emit held.run.jobEnded(b, EncodeRun::JobEnd::Succeeded);
    QCoreApplication::processEvents();
    QCOMPARE(held.record.writes(), writes);
}

// `first` stays alive to the end of the test, and with it its hold on the path. Both copies live
// in one process here, so the hold must also keep out a second record in the same process.
void RunRecordTest::secondCopy()
{
    Held first(listPath);
    QVERIFY(first.record.acquire());
    first.files.append(paths(2));
    first.record.beginRun(dir->path(), EncodeSettings());
    emit first.run.runningChanged(true);
    emit first.run.jobLaunching(first.files.at(0).id, dir->filePath(QStringLiteral("a.mp4.part")));
    // The bytes are kept and compared at the end, which would show a rewrite with other contents,
    // not just a change in the fields that are read.
    const QByteArray written = TestSupport::readAll(listPath);
    QVERIFY(readList(listPath).running);

    Held second(listPath);
    QVERIFY(!second.record.acquire());
    QVERIFY(!second.record.owns());
    // The first copy's run goes on: the second neither offers it nor touches the file.
    QVERIFY(!second.record.interruptedRun());
    second.files.append(paths(3));
    // The second copy goes through a whole run, since it may still encode without owning the file.
    // The launch and the end would each write for an owner; here they must not.
    second.record.beginRun(dir->path(), EncodeSettings());
    emit second.run.runningChanged(true);
    emit second.run.jobLaunching(second.files.at(0).id, dir->filePath(QStringLiteral("b.mp4.part")));
    emit second.run.runningChanged(false);
    QCoreApplication::processEvents();
    QCOMPARE(TestSupport::readAll(listPath), written);
}

void RunRecordTest::leftLocks_data()
{
    QTest::addColumn<QString>("left"); // what lies under the lock's name
    QTest::addColumn<bool>("takenOver");

    QTest::newRow("empty, as a power cut leaves it") << QStringLiteral("empty") << true;
    QTest::newRow("garbage") << QStringLiteral("garbage") << true;
    QTest::newRow("a folder") << QStringLiteral("folder") << true;
    QTest::newRow("a process that ended") << QStringLiteral("ended") << true;
    QTest::newRow("a live process that is another program") << QStringLiteral("other program") << true;
    QTest::newRow("another host's, fresh") << QStringLiteral("host fresh") << false;
    QTest::newRow("another host's, old") << QStringLiteral("host old") << true;
    QTest::newRow("this program, running") << QStringLiteral("running") << false;
}

void RunRecordTest::leftLocks()
{
    QFETCH(QString, left);
    QFETCH(bool, takenOver);

    const QString lockPath = listPath + QStringLiteral(".lock");
    QVERIFY(QDir().mkpath(QFileInfo(listPath).absolutePath()));
    // A list that a run cut short left: taking the lock over is what brings it back.
    SavedRun saved;
    saved.running = true;
    saved.entries = {SavedEntry{paths(1).front(), SavedEntry::State::Pending, {}, {}}};
    QVERIFY(TestSupport::writeFile(listPath, runListToJson(saved)));
    const QByteArray application = QCoreApplication::applicationFilePath().toUtf8();
    const QByteArray host = QSysInfo::machineHostName().toUtf8();
    const auto lockText = [&](qint64 pid, const QByteArray &app, const QByteArray &onHost) {
        return QByteArray::number(pid) + '\n' + app + '\n' + onHost + '\n';
    };
    const QDateTime hoursAgo = QDateTime::currentDateTime().addSecs(-4 * 3600);
    std::unique_ptr<Held> holder;
    QProcess other;
    const auto makeOld = [&] {
        QFile lockFile(lockPath);
        return lockFile.open(QIODevice::ReadWrite) &&
               lockFile.setFileTime(hoursAgo, QFileDevice::FileModificationTime);
    };
    if (left == QLatin1String("empty")) {
        QVERIFY(TestSupport::writeFile(lockPath, QByteArray()));
        QVERIFY(makeOld());
    } else if (left == QLatin1String("garbage")) {
        QVERIFY(TestSupport::writeFile(lockPath, QByteArray("\x01\x02 not a lock")));
        QVERIFY(makeOld());
    } else if (left == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(lockPath + QStringLiteral("/inside")));
    } else if (left == QLatin1String("ended") || left == QLatin1String("other program")) {
        // A process of this host: one that has ended, or one that runs but is not this program.
        other.start(TestSupport::systemTool(QStringLiteral("ffmpeg")),
                    {QStringLiteral("-hide_banner"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                     QStringLiteral("-i"), QStringLiteral("anullsrc"), QStringLiteral("-f"),
                     QStringLiteral("null"), QStringLiteral("-")});
        QVERIFY(other.waitForStarted());
        const qint64 pid = other.processId();
        if (left == QLatin1String("ended")) {
            other.kill();
            QVERIFY(other.waitForFinished());
        }
        QVERIFY(TestSupport::writeFile(lockPath, lockText(pid, application, host)));
    } else if (left.startsWith(QLatin1String("host"))) {
        QVERIFY(TestSupport::writeFile(lockPath, lockText(4242, application, "elsewhere.example")));
        if (left == QLatin1String("host old"))
            QVERIFY(makeOld());
    } else {
        holder = std::make_unique<Held>(listPath);
        QVERIFY(holder->record.acquire());
    }

    Held held(listPath);
    QCOMPARE(held.record.acquire(), takenOver);
    QCOMPARE(held.record.keeping(), takenOver ? RunRecord::Keeping::Kept : RunRecord::Keeping::HeldElsewhere);
    QCOMPARE(bool(held.record.interruptedRun()), takenOver);
    if (other.state() != QProcess::NotRunning) {
        other.kill();
        other.waitForFinished();
    }
}

void RunRecordTest::unwritable_data()
{
    QTest::addColumn<bool>("full"); // else read-only

    QTest::newRow("a full disk") << true;
    QTest::newRow("a read-only disk") << false;
}

void RunRecordTest::unwritable()
{
#ifdef Q_OS_WIN
    QSKIP("mounts are a Linux test's");
#else
    QFETCH(bool, full);
    if (::geteuid() != 0)
        QSKIP("mounting needs root");
    const QString folder = QFileInfo(listPath).absolutePath();
    QVERIFY(QDir().mkpath(folder));
    SmallDisk disk(folder);
    if (!disk.isMounted())
        QSKIP("a tmpfs could not be mounted");

    Held held(listPath);
    QSignalSpy keeping(&held.record, &RunRecord::keepingChanged);
    QVERIFY(held.record.acquire());
    held.files.append(paths(200));
    held.record.beginRun(dir->path(), EncodeSettings());
    emit held.run.runningChanged(true);
    emit held.run.jobLaunching(held.files.at(0).id, dir->filePath(QStringLiteral("out/a.mp4.part")));
    const QByteArray before = TestSupport::readAll(listPath);
    QVERIFY(readList(listPath).running);

    QVERIFY(disk.block(full));
    // The first job's end and the next one's start: neither write can be kept, and the old list stays whole.
    emit held.run.jobEnded(held.files.at(0).id, EncodeRun::JobEnd::Succeeded);
    emit held.run.jobLaunching(held.files.at(1).id, dir->filePath(QStringLiteral("out/b.mp4.part")));
    QCOMPARE(held.record.keeping(), RunRecord::Keeping::WriteFailing);
    QCOMPARE(keeping.count(), 1);
    QCOMPARE(TestSupport::readAll(listPath), before);
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), full ? 3 : 2);

    // Room again: the next try, within the interval, keeps the list, and says so.
    QVERIFY(disk.unblock());
    QTRY_COMPARE(held.record.keeping(), RunRecord::Keeping::Kept);
    QCOMPARE(keeping.count(), 2);
    const SavedRun saved = readList(listPath);
    QCOMPARE(saved.entries[0].state, SavedEntry::State::Done);
    QCOMPARE(saved.entries[1].state, SavedEntry::State::InHand);
#endif
}

void RunRecordTest::unwritableAtStart_data() { unwritable_data(); }

void RunRecordTest::unwritableAtStart()
{
#ifdef Q_OS_WIN
    QSKIP("mounts are a Linux test's");
#else
    QFETCH(bool, full);
    if (::geteuid() != 0)
        QSKIP("mounting needs root");
    const QString folder = QFileInfo(listPath).absolutePath();
    QVERIFY(QDir().mkpath(folder));
    SmallDisk disk(folder);
    if (!disk.isMounted())
        QSKIP("a tmpfs could not be mounted");
    // A copy killed during a run on a disk that then filled or became read-only: its list and its lock stay.
    SavedRun saved;
    saved.running = true;
    saved.entries = {SavedEntry{paths(1).front(), SavedEntry::State::Pending, {}, {}}};
    QVERIFY(TestSupport::writeFile(listPath, runListToJson(saved)));
    QProcess ended;
    ended.start(TestSupport::systemTool(QStringLiteral("ffprobe")), {QStringLiteral("-version")});
    QVERIFY(ended.waitForStarted());
    const qint64 endedPid = ended.processId();
    QVERIFY(ended.waitForFinished());
    QVERIFY(TestSupport::writeFile(listPath + QStringLiteral(".lock"),
                                   QByteArray::number(endedPid) + '\n' +
                                       QCoreApplication::applicationFilePath().toUtf8() + '\n' +
                                       QSysInfo::machineHostName().toUtf8() + '\n'));
    QVERIFY(disk.block(full));

    // The run is offered all the same.
    Held held(listPath);
    QVERIFY(held.record.acquire());
    QVERIFY(held.record.interruptedRun());
    // Read-only, not even a lock can be made: the list is known not to be kept.
    if (!full)
        QCOMPARE(held.record.keeping(), RunRecord::Keeping::WriteFailing);

    // Writable again: the run's first write takes the lock, if need be, and keeps the list.
    QVERIFY(disk.unblock());
    held.files.append(paths(1));
    held.record.beginRun(dir->path(), EncodeSettings());
    emit held.run.runningChanged(true);
    QTRY_COMPARE(held.record.keeping(), RunRecord::Keeping::Kept);
    QVERIFY(readList(listPath).running);
    Held other(listPath);
    QVERIFY(!other.record.acquire());
#endif
}

void RunRecordTest::unreadable_data()
{
    QTest::addColumn<QByteArray>("contents");

    QTest::newRow("not JSON") << QByteArray("\x89PNG garbage");
    // Removing the last three bytes takes the closing brace away, so the text no longer parses,
    // though nearly all of it is there.
    QTest::newRow("cut short") << runListToJson(SavedRun()).chopped(3);
    SavedRun later;
    later.running = true;
    // The replacement depends on the writer leaving no space after the colon. If that changed,
    // nothing would be replaced and the row would quietly test a list of the current version.
    QTest::newRow("a later version") << runListToJson(later).replace("\"version\":1", "\"version\":7");
}

void RunRecordTest::unreadable()
{
    QFETCH(QByteArray, contents);
    // `init` leaves the `config` folder out, so a test that puts a file there before any record
    // exists has to create the folder first.
    QVERIFY(QDir().mkpath(QFileInfo(listPath).absolutePath()));
    QVERIFY(TestSupport::writeFile(listPath, contents));
    Held held(listPath);
    QVERIFY(held.record.acquire());
    QVERIFY(!held.record.interruptedRun());
    QVERIFY(!QFile::exists(listPath));
    // The file is moved aside and not deleted: its contents must be unchanged under the added
    // `.bad`, which keeps a list from a later version recoverable.
    QCOMPARE(TestSupport::readAll(listPath + QStringLiteral(".bad")), contents);
    // Asked again, there is nothing left to offer or to move.
    QVERIFY(!held.record.interruptedRun());
    QCOMPARE(TestSupport::readAll(listPath + QStringLiteral(".bad")), contents);
}

void RunRecordTest::notInARun()
{
    // `running` keeps its default, which has to be false for this test. A pending entry alone does
    // not make an interrupted run, and since the list reads well it stays in place and is not
    // moved aside.
    SavedRun over;
    over.entries.push_back(
        SavedEntry{dir->filePath(QStringLiteral("a.mp4")), SavedEntry::State::Pending, {}, {}});
    QVERIFY(QDir().mkpath(QFileInfo(listPath).absolutePath()));
    QVERIFY(TestSupport::writeFile(listPath, runListToJson(over)));
    Held held(listPath);
    QVERIFY(held.record.acquire());
    QVERIFY(!held.record.interruptedRun());
    QVERIFY(QFile::exists(listPath));
}

void RunRecordTest::restore()
{
    const QString out = dir->filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    const QString kept = out + QStringLiteral("/a @x.mp4");
    const QString stale = out + QStringLiteral("/f00002") + code() + QStringLiteral(".mp4.part");
    // Another job's file, which the list does not name: not the program's to delete.
    const QString foreign = out + QStringLiteral("/other") + code() + QStringLiteral(".mp4.part");
    for (const QString &file : {kept, stale, foreign})
        QVERIFY(TestSupport::writeFile(file, "bytes"));
    // The pieces of the job cut short go with its temporary output; the other job's stay.
    const QString pieces = piecesFolder(baseOfPart(stale));
    const QString otherPieces = piecesFolder(baseOfPart(foreign));
    for (const QString &folder : {pieces, otherPieces}) {
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(TestSupport::writeFile(folder + QStringLiteral("/piece-01.mp4"), "piece"));
    }
    const QStringList media = paths(5);

    SavedRun saved;
    saved.running = true;
    saved.outputFolder = out;
    saved.entries = {
        SavedEntry{media[0], SavedEntry::State::Done, kept, {}},
        SavedEntry{media[1], SavedEntry::State::Done, out + QStringLiteral("/b @x.mp4"), {}}, // output gone
        SavedEntry{media[2], SavedEntry::State::InHand, stale, {}},
        SavedEntry{media[3], SavedEntry::State::Failed, {}, QStringLiteral("ffmpeg failed")},
        SavedEntry{media[4], SavedEntry::State::Pending, {}, {}},
    };
    Held held(listPath);
    QVERIFY(held.record.acquire());
    held.record.restore(saved);

    QCOMPARE(held.files.count(), 5);
    for (int row = 0; row < 5; ++row)
        QCOMPARE(held.files.at(row).absolutePath, media[row]);
    QVERIFY(held.files.at(0).done);
    QCOMPARE(held.files.at(0).progress, 1000);
    QVERIFY(!held.files.at(1).done);
    QVERIFY(!held.files.at(2).done);
    QVERIFY(held.files.at(3).done);
    QCOMPARE(held.files.at(3).message, QStringLiteral("ffmpeg failed"));
    QVERIFY(!held.files.at(4).done);
    QVERIFY(!QFile::exists(stale));
    QVERIFY(!QFileInfo::exists(pieces));
    QVERIFY(QFile::exists(foreign));
    QVERIFY(QFileInfo::exists(otherPieces + QStringLiteral("/piece-01.mp4")));
    QCOMPARE(TestSupport::readAll(kept), QByteArray("bytes"));
    QCOMPARE(held.record.takeReserved(), QSet<QString>{outputKey(out + QStringLiteral("/a @x"))});
    QVERIFY(held.record.takeReserved().isEmpty());

    // The first run after it leaves the finished entry done and takes the failed one again; the runs after
    // that take every entry.
    held.files.resetForRun();
    QVERIFY(held.files.at(0).done);
    QCOMPARE(held.files.pendingCount(), 4);
    held.files.resetForRun();
    QCOMPARE(held.files.pendingCount(), 5);
}

void RunRecordTest::restoreDeletesOnlyOurs()
{
    const QString out = dir->filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    const QStringList media = paths(8);
    const auto partOf = [this](const QString &folder, int input) {
        return folder + QStringLiteral("/f%1").arg(input, 5, 10, QLatin1Char('0')) + code() +
               QStringLiteral(".mp4.part");
    };
    const QString ours = partOf(out, 0);
    const QString outside = partOf(dir->path(), 1);
    const QString throughParent = out + QStringLiteral("/../") + QFileInfo(partOf(dir->path(), 2)).fileName();
    const QString linked = partOf(out, 3);
    const QString linkTarget = dir->filePath(QStringLiteral("notes.txt"));
    const QString foreign = out + QStringLiteral("/download.mp4.part");
    const QString written = partOf(out, 5);
    for (const QString &file : {ours, outside, partOf(dir->path(), 2), linkTarget, foreign, written})
        QVERIFY(TestSupport::writeFile(file, "bytes"));
    QVERIFY(QFile::link(linkTarget, linked));
    // A job of another copy (or another run object) writing it: its lock is held for as long as it writes.
    const int lock = Platform::holdWriteLock(QFile::encodeName(written).constData());
#ifdef Q_OS_WIN
    // There a file that a job writes is open, and an open file cannot be deleted.
    QFile open(written);
    QVERIFY(open.open(QIODevice::ReadWrite));
#else
    QVERIFY(lock >= 0);
#endif

    SavedRun saved;
    saved.running = true;
    saved.startedMs = QDateTime::currentMSecsSinceEpoch();
    saved.outputFolder = out;
    saved.entries = {
        SavedEntry{media[0], SavedEntry::State::InHand, ours, {}},
        SavedEntry{media[1], SavedEntry::State::InHand, outside, {}},
        SavedEntry{media[2], SavedEntry::State::InHand, throughParent, {}},
        SavedEntry{media[3], SavedEntry::State::InHand, linked, {}},
        SavedEntry{media[4], SavedEntry::State::InHand, foreign, {}},
        SavedEntry{media[5], SavedEntry::State::InHand, written, {}},
    };
#ifndef Q_OS_WIN
    // Inputs that are no files: a read of them would never end.
    const QString fifo = dir->filePath(QStringLiteral("media/pipe.mp4"));
    QVERIFY(QDir().mkpath(dir->filePath(QStringLiteral("media"))));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    saved.entries.push_back(SavedEntry{fifo, SavedEntry::State::Pending, {}, {}});
    saved.entries.push_back(SavedEntry{QStringLiteral("/dev/zero"), SavedEntry::State::Pending, {}, {}});
#endif
    QVERIFY(QDir().mkpath(QFileInfo(listPath).absolutePath()));
    QVERIFY(TestSupport::writeFile(listPath, runListToJson(saved)));

    Held held(listPath);
    QVERIFY(held.record.acquire());
    const std::optional<SavedRun> offered = held.record.interruptedRun();
    QVERIFY(offered);
    held.record.restore(*offered);
    QVERIFY(!QFile::exists(ours));
    for (const QString &file : {outside, partOf(dir->path(), 2), linkTarget, foreign, written})
        QCOMPARE(TestSupport::readAll(file), QByteArray("bytes"));
#ifndef Q_OS_WIN
    // On Windows QFile::link makes a shortcut of another name, which no list names.
    QVERIFY(QFileInfo(linked).isSymLink());
#endif
    // Every entry comes back to do, the one whose file is being written too.
    QCOMPARE(held.files.count(), int(saved.entries.size()));
    for (int row = 0; row < 6; ++row)
        QVERIFY(!held.files.at(row).done);
#ifndef Q_OS_WIN
    for (int row = 6; row < 8; ++row) {
        QVERIFY(held.files.at(row).invalid);
        QCOMPARE(held.files.at(row).message, Texts::notAFile());
    }
#endif
    Platform::releaseWriteLock(lock);
}

void RunRecordTest::discard()
{
    const QString stale = dir->filePath(QStringLiteral("a") + code() + QStringLiteral(".mp4.part"));
    QVERIFY(TestSupport::writeFile(stale, "half"));
    SavedRun saved;
    saved.running = true;
    saved.outputFolder = dir->path();
    saved.entries = {
        SavedEntry{dir->filePath(QStringLiteral("a.mp4")), SavedEntry::State::InHand, stale, {}}};
    QVERIFY(QDir().mkpath(QFileInfo(listPath).absolutePath()));
    QVERIFY(TestSupport::writeFile(listPath, runListToJson(saved)));

    Held held(listPath);
    QVERIFY(held.record.acquire());
    const std::optional<SavedRun> offered = held.record.interruptedRun();
    QVERIFY(offered);
    QVERIFY(*offered == saved);
    held.record.discard(*offered);
    QVERIFY(!QFile::exists(stale));
    QVERIFY(!QFile::exists(listPath));
    QCOMPARE(held.files.count(), 0);
}

QTEST_GUILESS_MAIN(RunRecordTest)
#include "tst_runrecord.moc"
