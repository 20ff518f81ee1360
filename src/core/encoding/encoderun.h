#pragma once

#include "core/encoding/encodejob.h"
#include "core/encoding/segments.h"
#include "core/settings/encodesettings.h"

#include <QDir>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <map>
#include <memory>
#include <vector>

class FileList;
struct EncodeInput;
class QFileSystemWatcher;
struct LoudnessPass;
class QProcess;
class QTimer;
struct FileEntry;

// A run over the file list: the entries are taken in list order, up to jobLimit() of them in hand at once,
// each an EncodeJob with the settings the run was started with. The run owns its jobs and schedules them,
// keeps the places, the counts and the output names it has taken; it changes the list's entries and
// reports its own state through signals.
//
// Job ends may be handled nested inside QProcess::close() (a stop, removing an entry being encoded,
// destroying the run) and, on Windows, inside QProcess::start() (a failure to start).
class EncodeRun : public QObject
{
    Q_OBJECT

public:
    // How a job ended, for a front end to tell in its own words; the entry's message says it in the window's.
    // A job that finds its output folder unavailable ends the run with it.
    using JobEnd = EncodeJob::End;

    explicit EncodeRun(FileList *files, QObject *parent = nullptr);
    // Ends the jobs in hand.
    ~EncodeRun() override;

    // The most jobs in hand at once, brought into 1..maxJobs (see core/encoding/jobcount.h); 1 until set. A
    // change during a run is heeded as jobs end and start. Each job's video encoder gets its share of the
    // processors among the jobs that will run beside it (jobsAtOnce(), encoderThreads()).
    void setJobLimit(int jobs);
    // Which files are cut into pieces when places would stay free (core/encoding/segments.h); the
    // default rule until set.
    void setSegmentRule(const SegmentRule &rule) { segmentRule = rule; }
    int jobLimit() const { return limit; }

    // Starts a run over every entry that can be encoded, writing into `outputFolder`. No job takes one of the
    // `reserved` output bases (outputKey() of each): they hold outputs that this run must leave alone, as
    // those of files a front end left out. With `finishedSinceMs` (milliseconds since the epoch) above 0, the
    // run goes on with one that started then (a run brought back from its list): an entry whose output
    // already lies whole under its name, written since then, is done without a job (outputKept tells it),
    // since that run or another copy working on the same files (zorvencoder-cli --skip-existing) made it.
    // `keptPieces` are the pieces that run left of long files cut short, by entry: a job on one of them whose
    // output base is the one they were made for encodes only the pieces not finished, as the same plan. The
    // folders of those that no job takes go when the run ends, or when the entry's job starts without them.
    void start(const QDir &outputFolder, const EncodeSettings &settings, const QSet<QString> &reserved = {},
               qint64 finishedSinceMs = 0, const QHash<quint64, JobPieces> &keptPieces = {});
    // Kills every job in hand at once and deletes their temporary outputs and logs; nothing else starts. A
    // job that had already ended with success keeps its files.
    void stop();
    // True from start until the run has nothing left to do or was stopped: told by runningChanged.
    bool isRunning() const { return running; }
    // Stops every ffmpeg in hand where it is, or lets them go on; while paused no job starts. A stop or the
    // run's end kills paused jobs as any other. Pausing a run that is not running does nothing.
    void setPaused(bool paused);
    bool isPaused() const { return paused; }
    // The jobs in hand go on to their end and no other starts: the run then ends by itself, the entries it
    // did not reach still waiting for the next.
    void finishInHand();
    bool isFinishingInHand() const { return noMore; }
    // Takes an entry off the list, ending its job first when it is in hand; the next entry takes its place.
    void removeEntry(quint64 id);

    // The entries being encoded, in the order their jobs started.
    QList<quint64> entriesInHand() const;
    // The job of an entry in hand, or null, for those who must act on its processes (a pause) or watch them.
    EncodeJob *job(quint64 entry) const;
    // The first encoder process of an entry in hand, or null, for those who must watch it (tests).
    QProcess *encoderProcess(quint64 entry) const;
    // The output base of an entry in hand (see jobStarted), or an empty text.
    QString outputBase(quint64 entry) const;

signals:
    // The run started or ended.
    void runningChanged(bool running);
    // The run was paused or goes on again; a run that ends is no longer paused.
    void pausedChanged(bool paused);
    // A job started on `entry`, the `position`-th (from 1) of the `total` entries this run takes. Its name
    // is fixed from now on: ffmpeg writes partFile(outputBase), the log is logFile(outputBase), and a whole
    // output takes outputFile(outputBase), unless outputKept names another file. Every job that starts ends
    // with jobEnded, however it goes, even when it ends at once (an output folder that is gone, an ffmpeg
    // that cannot be started).
    void jobStarted(quint64 entry, int position, int total, const QString &outputBase);
    // The run's place: the jobs in hand are its `first`-th to `last`-th (from 1, equal with one job in hand)
    // of `total`, the jobs taken so far and the entries still to do. Told whenever one of them changes while
    // the run goes: jobs start and end, entries are added, removed or rejected by their probe. With nothing
    // in hand (the run waits for a probe) both are the number of jobs taken.
    void placeChanged(int first, int last, int total);
    // The job on `entry` kept its output under `outputPath`, just before its jobEnded tells a success. It
    // differs from outputFile(outputBase) when an older output could not be replaced (a player on Windows
    // holds it open) and the next free " (n)" name was taken instead.
    void outputKept(quint64 entry, const QString &outputPath);
    // The job on `entry` is about to start its ffmpeg, which writes `partFile` until the job ends. Told
    // before ffmpeg starts, so that whoever keeps the run on disk can name the file before it exists.
    void jobLaunching(quint64 entry, const QString &partFile);
    // The pieces of the job on `entry`: told before its first process starts (empty for a job that encodes
    // the file whole) and again as each piece is finished, so that whoever keeps the run on disk can name
    // the finished ones.
    void jobPieces(quint64 entry, const JobPieces &pieces);
    // The job on `entry` ended, its entry marked done, in the way `end` says. A stopped job leaves no message
    // on its entry.
    void jobEnded(quint64 entry, EncodeJob::End end);
    // The run ended by itself, not by a stop: it took `taken` entries, of which `succeeded` kept an output
    // under its final name and `failed` did not; the rest were stopped with the run, as when its output
    // folder went.
    void runFinished(int taken, int succeeded, int failed);

private:
    // Starts jobs on the next entries until as many are in hand as allowed, or ends the run once nothing is
    // left to do.
    void fill();
    void startJob(const FileEntry &entry);
    // Starts `job` as the pieces of `plan` not finished in `kept` and the sound at once, then their join;
    // `arguments` are those of the file's single encode. The sound of a file whose loudness is evened is
    // measured first, beside the pieces, then encoded. False, having started nothing, when the arguments
    // cannot be cut.
    bool startPieces(EncodeJob *job, const EncodeInput &input, const QList<Segment> &plan,
                     const QStringList &arguments, const JobPieces &kept,
                     const std::shared_ptr<LoudnessPass> &loudness);
    // Starts `job` on the whole file: one encode, or the loudness's measure pass and then the encode.
    void startWhole(EncodeJob *job, const EncodeInput &input, int threads,
                    const std::shared_ptr<LoudnessPass> &loudness);
    // The kept pieces of `entry` when they were made for `base`; others of its are removed.
    JobPieces takeKeptPieces(quint64 entry, const QString &base);
    // Removes the folder of kept pieces that no job of this run takes, unless another job writes its output.
    void dropKeptPieces(const JobPieces &pieces);
    // The places the jobs in hand take: one each, or their pieces.
    int placesInHand() const;
    // Whether the entry's output was finished since the run this one goes on with started: then it is done.
    bool keepFinishedOutput(const FileEntry &entry);
    // `processError` is QProcess's error number, for a ProcessError.
    void endJob(EncodeJob *job, JobEnd end, int processError);
    // Kills every job in hand and deletes their files, but those of a job that succeeded meanwhile.
    void killJobsInHand();
    void onProbeEnded(quint64 id);
    void onJobReported(EncodeJob *job, const LoudnessPass *loudness = nullptr);
    void setRunning(bool running);
    // The output folder was removed, moved or renamed while jobs write into it: they end as when a job
    // finds it gone, at once rather than when the first of them ends.
    void checkOutputFolder();
    int runTotal() const;
    void tellPlace();
    void onPendingCountChanged();

    FileList *files;
    QDir outputDir;
    // Watch the output folder during a run: the watcher sees the folder itself go at once, the timer a
    // folder above it moved or renamed.
    QFileSystemWatcher *folderWatch = nullptr;
    QTimer *folderCheck = nullptr;
    EncodeSettings settings;
    int limit = 1;
    SegmentRule segmentRule;
    // The jobs in hand, in the order they started; each is the run's child until it has ended.
    std::vector<EncodeJob *> inHand;
    // What the jobs in hand that normalise the sound learnt of it: a job measures first, then encodes.
    std::map<const EncodeJob *, std::shared_ptr<LoudnessPass>> loudnessPasses;
    // An entry reached by the run whose probe has not ended yet: no later entry starts before it.
    quint64 awaited = 0;
    bool stopping = false;
    bool paused = false;
    // No job starts any more: the run ends once those in hand have.
    bool noMore = false;
    // The run ends because its output folder is gone: it tells its end as one that came by itself.
    bool folderLost = false;
    bool running = false;
    // Where the search for the next entry starts: entries before it are in hand or done for this run.
    int nextRow = 0;
    // Output bases written by this run, those of the jobs in hand included, and those it was told to leave
    // alone, so that no job overwrites another one's output.
    QSet<QString> runOutputs;
    qint64 finishedSince = 0;
    QHash<quint64, JobPieces> keptPieces;
    // The place told last, so that a change of the list that leaves it as it was is not told again.
    int toldFirst = 0;
    int toldLast = 0;
    int toldTotal = 0;
    int taken = 0;
    int succeeded = 0;
    int failed = 0;
    // The entry whose removal is ending its job: neither a success nor a failure of the run.
    quint64 removing = 0;
    // Set while a job starts its processes, where a failure to start can end it (inside QProcess::start on
    // Windows, inside waitForStarted elsewhere).
    bool launching = false;
    bool relaunch = false;
};
