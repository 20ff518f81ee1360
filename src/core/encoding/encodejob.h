#pragma once

#include "core/encoding/ffmpegreport.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <initializer_list>
#include <optional>
#include <vector>

class QProcess;

// One stage of a job: ffmpeg processes that run at once, each given by its arguments. The job goes on to
// its next stage once every process of this one has ended with success.
struct JobStage
{
    JobStage() = default;
    // Every command timed: `job.start({arguments})` for a job of one process.
    JobStage(std::initializer_list<QStringList> list) : commands(list) {}

    QList<QStringList> commands;
    // How many of the commands, from the first, encode parts of the job's target time: their reports add up
    // to its progress. The others (the sound beside the pieces of a long file, a join) are not counted;
    // -1 counts them all.
    int timed = -1;
    // Encoded time of the job's target that is done already and that no process of the stage encodes: the
    // pieces a run cut short left finished.
    qint64 doneMs = 0;

    static JobStage of(const QList<QStringList> &commands, int timed = -1)
    {
        JobStage stage;
        stage.commands = commands;
        stage.timed = timed;
        return stage;
    }
};

// The encoding of one entry into one output: the job owns the ffmpeg processes it runs, its log, the
// temporary output (partFile of its base), a handle on the output folder and ffmpeg's report, keeps its
// output under its final name when it succeeds, and tells how it ended, once.
//
// Its handlers may run nested inside QProcess::close() (a kill() followed by close(), or the job's
// deletion) and, on Windows, inside QProcess::start() (a failure to start): once ended, the job ignores
// every later report from its processes.
class EncodeJob : public QObject
{
    Q_OBJECT

public:
    // How a job ended, for a front end to tell in its own words.
    enum class End
    {
        Succeeded,               // the output has its final name
        Stopped,                 // a stop or the run's end killed it: not the file's fault
        EncoderFailed,           // ffmpeg exited with an error
        OutputIncomplete,        // ffmpeg exited with 0, but the output is not a whole MP4
        OutputFolderUnavailable, // the folder is gone or cannot be written
        ProcessError,            // ffmpeg could not be started, or its process failed otherwise
        EncoderCrashed,          // ffmpeg ran but ended by a signal or a crash (killed from outside)
        DiskFull,                // the output or the log could not be written: the folder's disk is full
        OutputInUse,             // another job (of another copy, say) holds the lock on its `.part`
        LoudnessUnmeasured,      // the sound's measure pass failed or left no report to read
    };
    Q_ENUM(End)

    // What a job does once a stage's processes have all succeeded: the stage to run next, or none to keep
    // the output. Called with the job and the number of the stage that ended (from 0); it may end the job
    // instead (fail()).
    using NextStage = std::function<std::optional<JobStage>(const EncodeJob &job, int stage)>;
    // Whether an output base is taken by the run (see outputKey()): the name a job falls back on when its
    // final name cannot be replaced must be no other job's.
    using NameTaken = std::function<bool(const QString &base)>;

    // A job on `entry` writing into `outputFolder` under `base` (see partFile(), logFile(), outputFile()),
    // whose ffmpeg reports progress towards `targetMs` of encoded time.
    EncodeJob(quint64 entry, const QDir &outputFolder, const QString &base, qint64 targetMs,
              NameTaken nameTaken, QObject *parent = nullptr);
    // Kills and waits for the processes still running; their reports are ignored, the files left as they are.
    ~EncodeJob() override;

    quint64 entry() const { return entryId; }
    QString base() const { return outputBase; }
    qint64 targetMs() const { return target; }
    // The place of the job among those its run took (from 1), which moves up when an earlier one is
    // taken back; kept here for the run.
    int position() const { return place; }
    void setPosition(int position) { place = position; }
    // How many of the run's places the job takes: one, or its pieces.
    int places() const { return placeCount; }
    void setPlaces(int places) { placeCount = places; }

    // Starts `first`, and after it whatever `next` gives. Told launching() just before the first process
    // starts; ends at once (ended() inside this call) when the output folder cannot be written, another job
    // writes the same `.part`, a process cannot be started, or kill() came first. From launching() to its
    // end the job holds a write lock on its `.part` (Platform::holdWriteLock), so that no restore of
    // another copy deletes it.
    void start(const JobStage &first, NextStage next = {});
    // Starts one more process in the stage that runs, untimed: the stage ends once it too has succeeded. For
    // work that can start only once one of the stage's processes has ended (the sound after its measure).
    // Returns its command's place in the stage (see reported()), or -1 when the job has ended.
    int startBeside(const QStringList &arguments);
    // Tells every process of the job to die at once; the job then ends as stopped. Without close() it ends
    // when the processes' ends arrive; before start() it ends at once.
    void kill();
    // As kill(), for a job whose output folder has gone: it ends with OutputFolderUnavailable.
    void loseFolder();
    // Waits for every process of the job to end, and for the job's end to be handled.
    void close();
    // Stops the job's processes where they are, or lets them go on; a stage that starts while the job is
    // paused starts paused. A kill() still ends a paused job.
    void setPaused(bool paused);
    bool isPaused() const { return paused; }
    // Deletes the temporary output and, unless the job succeeded, the log: what a stop leaves of a job that
    // launched.
    void removeFiles();
    // Ends the job as failed with `end` (a stage whose output cannot be used), unless it has ended already.
    void fail(End end);
    // Adds `bytes` to the log after what ffmpeg has written so far: what the job made of a stage.
    void appendLog(const QByteArray &bytes);
    // Forgets the encoded time of the stages before: the next stage's times are not added to theirs. Called
    // by a NextStage.
    void resetReport() { timedBefore = 0; }

    // The processes running now, for those who must act on each (a pause) or watch it (tests).
    QList<QProcess *> processes() const;
    bool hasEnded() const { return ended_; }
    bool succeeded() const { return ended_ && end_ == End::Succeeded; }
    // Where a job that succeeded kept its output: outputFile(base()), or outputFile() of the next free
    // " (n)" base when an older output could not be replaced (a player on Windows holds it open).
    QString keptOutput() const { return kept; }
    // The encoded time the timed processes of the job have reported so far, added up; none before the first
    // readable report.
    std::optional<qint64> encodedMs() const;
    // How fast the timed processes of the stage go together, in media seconds per second; none until one of
    // them has reported a speed.
    std::optional<double> speed() const;
    // Whether any process of the job named the error of a full disk.
    bool saidDiskFull() const;
    // The command (its place in its stage, from 0) whose process failed the job, or -1.
    int failedCommand() const { return failedAt; }
    // A folder of the job's own (the pieces of a long file) that goes with the job however it ends.
    void setScratchFolder(const QString &path) { scratch = path; }
    QString scratchFolder() const { return scratch; }
    // Whether a write to the log failed: with a full disk it holds nothing to look at.
    bool logUnwritable() const { return logFailed; }

signals:
    // The first process is about to start writing `partFile`: told before, so that whoever keeps the run on
    // disk can name the file before it exists.
    void launching(const QString &partFile);
    // The `command`-th process of the stage (from 0, in the order of its commands) wrote `chunk` to its
    // standard error: encodedMs() and speed() may have moved.
    void reported(int command, const QByteArray &chunk);
    // The `command`-th process of stage `stage` ended with success; the stage may go on without it.
    void commandSucceeded(int stage, int command);
    // The job ended. `processError` is QProcess's error number for a ProcessError or an EncoderCrashed.
    void ended(EncodeJob::End end, int processError);

private:
    void launch(const JobStage &stage);
    // Starts one process of the stage that runs; false when the job ended meanwhile.
    bool startProcess(const QStringList &arguments);
    void onError(QProcess *process, int error);
    void onFinished(QProcess *process, int exitCode);
    void onOutput(QProcess *process);
    void keepOrFail();
    // `reporter` is the process whose report ends the job, if any.
    void finish(End end, int processError = 0, QProcess *reporter = nullptr);
    End failure(End end) const;
    bool folderWritable() const;
    void writeLog(const QByteArray &bytes);
    void removePart() const;
    void removeScratch() const;
    void removeInFolder(const QString &file) const;
    // Kills a process and whatever it started (its process group).
    static void killProcess(QProcess *process);
    QString keepOutput();

    const quint64 entryId;
    const QDir folderPath;
    const QString outputBase;
    const qint64 target;
    const NameTaken taken;
    int place = 0;
    int placeCount = 1;
    NextStage nextStage;
    int stageNumber = 0;
    // The processes of the stage that runs, their reports, and how many of them are still to succeed.
    std::vector<QProcess *> running;
    std::vector<FfmpegReport> reports;
    int timed = 0;
    // The encoded time of the timed processes of the stages before.
    qint64 timedBefore = 0;
    bool diskFull = false;
    int stageLeft = 0;
    int failedAt = -1;
    QString scratch;
    QFile log;
    bool logFailed = false;
    bool logOpened = false;
    // The output folder as the job found it: a folder the user moves while ffmpeg writes into it takes the
    // job's files along, and a path would no longer find them.
    int folder = -1;
    int writeLock = -1;
    bool launched = false;
    bool killed = false;
    bool paused = false;
    bool folderGone = false;
    bool ended_ = false;
    End end_ = End::Stopped;
    QString kept;
};
