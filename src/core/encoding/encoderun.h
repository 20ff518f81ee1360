#pragma once

#include "core/settings/encodesettings.h"

#include <QDir>
#include <QObject>
#include <QSet>
#include <QString>
#include <memory>

class FileList;
class QProcess;
struct EncodeJob;

// A run over the file list: the entries are encoded one after the other, one ffmpeg at a time, each with
// the settings the run was started with. The run owns the encoder process and everything about the job in
// hand; it changes the list's entries and reports its own state through signals.
//
// Process handlers may run nested inside QProcess::close() (a stop, removing the entry being encoded,
// destroying the run) and, on Windows, inside QProcess::start() (a failure to start): a job ends once and
// ignores every later report from its process.
class EncodeRun : public QObject
{
    Q_OBJECT

public:
    // How a job ended, for a front end to tell in its own words; the entry's message says it in the window's.
    enum class JobEnd
    {
        Succeeded,               // the output has its final name
        Stopped,                 // a stop or the run's end killed it: not the file's fault
        EncoderFailed,           // ffmpeg exited with an error
        OutputIncomplete,        // ffmpeg exited with 0, but the output is not a whole MP4
        OutputFolderUnavailable, // the folder is gone or cannot be written; the run ends with this job
        ProcessError,            // ffmpeg could not be started, or its process failed (a crash)
    };
    Q_ENUM(JobEnd)

    explicit EncodeRun(FileList *files, QObject *parent = nullptr);
    // Ends a job in hand.
    ~EncodeRun() override;

    // Starts a run over every entry that can be encoded, writing into `outputFolder`. No job takes one of the
    // `reserved` output bases (outputKey() of each): they hold outputs that this run must leave alone, as
    // those of files a front end left out.
    void start(const QDir &outputFolder, const EncodeSettings &settings, const QSet<QString> &reserved = {});
    // Kills the job in hand and deletes its temporary output and its log; nothing else starts. A job that had
    // already ended with success keeps its files.
    void stop();
    // True from start until the run has nothing left to do or was stopped.
    bool isRunning() const;
    // The entry being encoded, or 0.
    quint64 currentEntry() const { return current; }
    // Takes an entry off the list, ending its job first when it is the one being encoded.
    void removeEntry(quint64 id);

    // The encoder process of the job in hand, for those who must watch it (tests).
    QProcess *encoderProcess() const { return process; }
    const QString &currentOutputBase() const { return outputBase; }

signals:
    // The run started or ended.
    void runningChanged(bool running);
    // A job started on the entry at `position` (from 1) of the `total` entries this run takes.
    void jobStarted(int position, int total);
    // The run's place: the job in hand is its `position`-th (from 1) of `total`, the jobs taken so far and
    // the entries still to do. Told at each job's start and whenever the total changes while the run goes, as
    // entries are added, removed or rejected by their probe.
    void placeChanged(int position, int total);
    // The job on `entry` is about to start its ffmpeg, which writes `partFile` until the job ends. Told
    // before ffmpeg starts, so that whoever keeps the run on disk can name the file before it exists.
    void jobLaunching(quint64 entry, const QString &partFile);
    // The job on `entry` ended, its entry marked done, in the way `end` says. A stopped job leaves no message
    // on its entry.
    void jobEnded(quint64 entry, EncodeRun::JobEnd end);
    // The run ended by itself, not by a stop: it took `taken` entries, of which `succeeded` kept an output
    // under its final name.
    void runFinished(int taken, int succeeded, int failed);

private:
    void encodeNext();
    // `processError` is QProcess's error number, for a ProcessError.
    void endJob(JobEnd end, int processError = 0);
    // Gives a whole output its final name; false when it is not whole.
    bool keepOutput(const std::shared_ptr<EncodeJob> &job);
    bool outputFolderWritable(const QString &base) const;
    void onProbeEnded(quint64 id);
    void onEncoderError(const std::shared_ptr<EncodeJob> &job, int error);
    void onEncoderFinished(const std::shared_ptr<EncodeJob> &job, int exitCode);
    void onEncoderOutput(const std::shared_ptr<EncodeJob> &job);
    bool finishJob(const std::shared_ptr<EncodeJob> &job);
    void setRunning(bool running);
    int runTotal() const;
    void onPendingCountChanged();

    FileList *files;
    QDir outputDir;
    EncodeSettings settings;
    QProcess *process = nullptr;
    quint64 current = 0;
    // An entry picked by the run whose probe has not ended yet: the run waits for it.
    quint64 awaited = 0;
    bool stopping = false;
    bool running = false;
    // Where the search for the next entry starts: entries before it are done for this run.
    int nextRow = 0;
    QString outputBase;
    // Output bases written by this run, and those it was told to leave alone, so that no job overwrites an
    // earlier one's output.
    QSet<QString> runOutputs;
    // Whether the job that ended last kept its output: a stop that comes after that end deletes nothing.
    bool lastJobSucceeded = false;
    // The place told last, so that a change of the list that leaves it as it was is not told again.
    int toldPosition = 0;
    int toldTotal = 0;
    int taken = 0;
    int succeeded = 0;
    // Set while QProcess::start runs, where a failure to start can end the job (on Windows).
    bool launching = false;
    bool relaunch = false;
};
