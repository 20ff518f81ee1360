#include "core/encoding/encoderun.h"

#include "core/system/platform.h"
#include "core/texts.h"
#include "core/tools/toolprocess.h"
#include "core/tools/tools.h"
#include "core/encoding/encodercommand.h"
#include "core/encoding/ffmpegreport.h"
#include "core/encoding/jobcount.h"
#include "core/encoding/mp4check.h"
#include "core/encoding/outputnames.h"
#include "core/encoding/progress.h"
#include "core/filelist/filelist.h"

#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <algorithm>

// What the handlers of one job share. A job ends once; reports that come after that, or from a process
// that is no longer the run's, find `ended` set and change nothing but closing the log again.
struct EncodeJob
{
    QProcess *process = nullptr;
    quint64 entry = 0;
    int duration = 0;
    bool testMode = false;
    int position = 0;
    QString base;
    QFile log;
    // A write to the log failed: with a full disk it holds nothing to look at.
    bool logUnwritable = false;
    FfmpegReport report;
    bool ended = false;
    bool succeeded = false;
    // The output folder as the job found it: a folder the user moves while ffmpeg writes into it takes the
    // job's files along, and a path would no longer find them.
    int folder = -1;

    EncodeJob() = default;
    EncodeJob(const EncodeJob &) = delete;
    EncodeJob &operator=(const EncodeJob &) = delete;
    ~EncodeJob() { Platform::closeFolder(folder); }
};

namespace {

// The platform unit takes UTF-8 on Windows, where the local 8-bit encoding cannot hold every name, and the
// file system's own encoding elsewhere.
QByteArray local(const QString &path)
{
#ifdef Q_OS_WIN
    return path.toUtf8();
#else
    return QFile::encodeName(path);
#endif
}

// The entry's message for a job's end, in the window's words.
QString endMessage(EncodeRun::JobEnd end, int processError)
{
    switch (end) {
    case EncodeRun::JobEnd::Succeeded:
    case EncodeRun::JobEnd::Stopped:
        break;
    case EncodeRun::JobEnd::EncoderFailed:
        return Texts::encoderFailed();
    case EncodeRun::JobEnd::OutputIncomplete:
        return Texts::incompleteOutput();
    case EncodeRun::JobEnd::OutputFolderUnavailable:
        return Texts::outputFolderUnavailable();
    case EncodeRun::JobEnd::ProcessError:
    case EncodeRun::JobEnd::EncoderCrashed:
        return encoderProcessErrorMessage(processError);
    case EncodeRun::JobEnd::DiskFull:
        return Texts::diskFull();
    }
    return QString();
}

// Whether a job failed for a full disk, which the log cannot tell since it could not be written.
bool jobFailedForFullDisk(const EncodeJob &job)
{
    const QStorageInfo disk(QFileInfo(job.base).absolutePath());
    const qint64 available = disk.isValid() ? disk.bytesAvailable() : -1;
    return failedForFullDisk(job.report.saidDiskFull(), job.logUnwritable, available);
}

// Removes the job's temporary output, wherever its folder has gone meanwhile.
void removePart(const EncodeJob &job)
{
    const QString part = partFile(job.base);
    if (job.folder >= 0)
        Platform::removeInFolder(job.folder, local(QFileInfo(part).fileName()).constData());
    else
        QFile::remove(part);
}

// Writes to the job's log as it comes; a failure is kept, for telling a full disk.
void writeLog(EncodeJob &job, const QByteArray &bytes)
{
    if (job.log.write(bytes) != bytes.size() || !job.log.flush())
        job.logUnwritable = true;
}

} // namespace

EncodeRun::EncodeRun(FileList *files, QObject *parent) : QObject(parent), files(files)
{
    connect(files, &FileList::probeEnded, this, &EncodeRun::onProbeEnded);
    connect(files, &FileList::pendingCountChanged, this, &EncodeRun::onPendingCountChanged);
}

EncodeRun::~EncodeRun()
{
    // Ending the run with its owner kills the jobs in hand; their temporary outputs go, their logs stay.
    stopping = true;
    const auto jobs = inHand;
    for (const auto &job : jobs) {
        if (job->process)
            job->process->kill();
    }
    for (const auto &job : jobs) {
        if (!job->process)
            continue;
        job->process->close();
        // Its deferred deletion would never run once the event loop has ended.
        delete job->process;
        job->process = nullptr;
    }
}

void EncodeRun::setJobLimit(int jobs)
{
    limit = std::clamp(jobs, 1, maxJobs);
}

bool EncodeRun::isRunning() const { return !inHand.empty() || awaited != 0; }

QList<quint64> EncodeRun::entriesInHand() const
{
    QList<quint64> entries;
    for (const auto &job : inHand)
        entries << job->entry;
    return entries;
}

std::shared_ptr<EncodeJob> EncodeRun::jobOf(quint64 entry) const
{
    for (const auto &job : inHand) {
        if (job->entry == entry)
            return job;
    }
    return nullptr;
}

QProcess *EncodeRun::encoderProcess(quint64 entry) const
{
    const auto job = jobOf(entry);
    return job ? job->process : nullptr;
}

QString EncodeRun::outputBase(quint64 entry) const
{
    const auto job = jobOf(entry);
    return job ? job->base : QString();
}

void EncodeRun::setRunning(bool value)
{
    if (running == value)
        return;
    running = value;
    emit runningChanged(value);
}

void EncodeRun::start(const QDir &folder, const EncodeSettings &chosen, const QSet<QString> &reserved)
{
    if (isRunning())
        return;
    outputDir = folder;
    settings = chosen;
    stopping = false;
    folderLost = false;
    nextRow = 0;
    files->resetForRun();
    runOutputs = reserved;
    taken = 0;
    succeeded = 0;
    failed = 0;
    toldFirst = 0;
    toldLast = 0;
    toldTotal = 0;
    fill();
}

int EncodeRun::runTotal() const
{
    // The entries in hand are taken and still have work left: they must not count twice.
    int inHandPending = 0;
    for (const auto &job : inHand) {
        const FileEntry *entry = files->find(job->entry);
        inHandPending += entry && !entry->done ? 1 : 0;
    }
    return taken + files->pendingCount() - inHandPending;
}

void EncodeRun::tellPlace()
{
    if (!running || stopping || taken == 0)
        return;
    int first = taken;
    int last = taken;
    if (!inHand.empty()) {
        first = inHand.front()->position;
        last = first;
        for (const auto &job : inHand) {
            first = std::min(first, job->position);
            last = std::max(last, job->position);
        }
    }
    const int total = runTotal();
    if (first == toldFirst && last == toldLast && total == toldTotal)
        return;
    toldFirst = first;
    toldLast = last;
    toldTotal = total;
    emit placeChanged(first, last, total);
}

void EncodeRun::onPendingCountChanged()
{
    tellPlace();
    // Entries added during the run (files handed over, dropped) are taken at once when a job's place is
    // free; queued, since the count changes inside the list's own calls, some of them made by a job's end.
    if (running && !stopping && static_cast<int>(inHand.size()) < limit && awaited == 0)
        QMetaObject::invokeMethod(
            this, [this] {
                if (running && !stopping)
                    fill();
            },
            Qt::QueuedConnection);
}

void EncodeRun::killJobsInHand()
{
    const auto jobs = inHand;
    // Each is told first, so that they all end together rather than one after the other.
    for (const auto &job : jobs) {
        if (job->process)
            job->process->kill();
    }
    for (const auto &job : jobs) {
        if (!job->process)
            continue;
        // Returns only once ffmpeg has ended and the job's end has been handled. ffmpeg may have ended by
        // itself just before, with success: then its files stay.
        job->process->close();
        removePart(*job);
        if (!job->succeeded)
            QFile::remove(logFile(job->base));
    }
}

void EncodeRun::stop()
{
    if (!isRunning())
        return;
    stopping = true;
    // A job waiting for a probe has not started: nothing to delete for it.
    awaited = 0;
    killJobsInHand();
    fill();
}

bool EncodeRun::outputFolderWritable(const QString &base) const
{
    // Made and removed again: permission bits say nothing for root, nor on Windows.
    QFile probe(partFile(base));
    if (!outputDir.exists() || !probe.open(QIODevice::WriteOnly))
        return false;
    probe.close();
    probe.remove();
    return true;
}

void EncodeRun::fill()
{
    // A job that fails to start (inside QProcess::start on Windows, inside waitForStarted elsewhere) asks for
    // the next one from in there; the call that is starting takes it once that has returned, so a list of
    // failures never nests.
    if (launching) {
        relaunch = true;
        return;
    }
    do {
        relaunch = false;
        while (!stopping && awaited == 0 && static_cast<int>(inHand.size()) < limit) {
            const int row = files->nextPending(nextRow);
            if (row < 0)
                break;
            nextRow = row;
            // A copy: those told of the job's start may change the list.
            const FileEntry entry = files->at(row);
            setRunning(true);
            if (!entry.probed) {
                // Encoding now would drop the picture of a file whose size is not known yet; the jobs in
                // hand go on meanwhile.
                awaited = entry.id;
                break;
            }
            nextRow = row + 1;
            startJob(entry);
        }
    } while (relaunch);
    if (!inHand.empty() || awaited != 0) {
        tellPlace();
        return;
    }
    if (!running)
        return;
    setRunning(false);
    if (taken > 0 && (!stopping || folderLost))
        emit runFinished(taken, succeeded, failed);
}

void EncodeRun::startJob(const FileEntry &entry)
{
    auto job = std::make_shared<EncodeJob>();
    job->entry = entry.id;
    job->position = ++taken;
    job->duration = entry.duration;
    job->testMode = settings.testMode;
    const EncodeInput input{entry.absolutePath, entry.baseName, entry.width, entry.height, entry.hasAudio};
    // Fixed now and taken at once: a later job of the same name, which may start before this one ends,
    // goes to the next free name, as it would one job at a time.
    job->base =
        uniqueOutputBase(outputBasePath(outputDir, fittedOutputName(input, settings, outputDir)), runOutputs);
    runOutputs.insert(outputKey(job->base));
    inHand.push_back(job);
    emit jobStarted(job->entry, job->position, runTotal(), job->base);
    tellPlace();
    if (stopping) {
        // Those told of the start stopped the run.
        job->ended = true;
        endJob(job, JobEnd::Stopped);
        return;
    }
    if (!outputFolderWritable(job->base)) {
        job->ended = true;
        endJob(job, JobEnd::OutputFolderUnavailable);
        return;
    }
    // The jobs that will run beside this one share the processors with it, itself included.
    const int atOnce = jobsAtOnce(static_cast<int>(inHand.size()), runTotal() - taken, limit);
    const QStringList arguments =
        encoderArguments(input, settings, job->base, encoderThreads(Platform::logicalCores(), atOnce));
    emit jobLaunching(job->entry, partFile(job->base));
    job->folder = Platform::openFolder(local(outputDir.absolutePath()).constData());
    job->log.setFileName(logFile(job->base));
    // A log that cannot be opened is lost; the job runs all the same.
    job->log.open(QIODevice::WriteOnly);

    auto *encoder = new ToolProcess;
    job->process = encoder;
    connect(encoder, &QProcess::errorOccurred, encoder,
            [this, job](QProcess::ProcessError error) { onEncoderError(job, error); });
    connect(encoder, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), encoder,
            [this, job](int exitCode, QProcess::ExitStatus status) {
                onEncoderFinished(job, status == QProcess::NormalExit ? exitCode : -1);
            });
    connect(encoder, &QProcess::readyReadStandardError, encoder, [this, job] { onEncoderOutput(job); });

    launching = true;
    encoder->start(Tools::programPath(QStringLiteral("ffmpeg")), arguments, QIODevice::ReadWrite);
    // On Unix a program that cannot be run is only reported once the child has tried to; waiting for that
    // (the exec, not the encode) ends such a job here as well, before its log gets a head.
    encoder->waitForStarted(-1);
    launching = false;
    if (!job->ended)
        writeLog(*job, logHead(arguments));
}

bool EncodeRun::finishJob(const std::shared_ptr<EncodeJob> &job)
{
    job->log.close();
    if (job->ended)
        return false;
    job->ended = true;
    return true;
}

QString EncodeRun::keepOutput(const std::shared_ptr<EncodeJob> &job)
{
    const QString part = partFile(job->base);
    // ffmpeg can exit with 0 after failing to write its index (a full disk, a folder gone).
    if (!isWholeMp4(part))
        return QString();
    const QString final = outputFile(job->base);
    if (Platform::replaceFile(local(part).constData(), local(final).constData()))
        return final;
    // The older output could not be replaced (on Windows, a player holds it open): the new one takes the
    // next free name instead. Names of this run are skipped, those of jobs still in hand above all, whose
    // rename would replace it in turn.
    for (int n = 2; n < 10000; ++n) {
        const QString base = job->base + QStringLiteral(" (%1)").arg(n);
        const QString other = outputFile(base);
        if (runOutputs.contains(outputKey(base)) || QFileInfo::exists(other))
            continue;
        if (QFile::rename(part, other)) {
            runOutputs.insert(outputKey(base));
            return other;
        }
    }
    return QString();
}

EncodeRun::JobEnd EncodeRun::failure(const std::shared_ptr<EncodeJob> &job, JobEnd end) const
{
    if (stopping || job->entry == removing)
        return JobEnd::Stopped;
    // Every later job would fail the same way, and those in hand as well.
    if (!outputFolderWritable(job->base))
        return JobEnd::OutputFolderUnavailable;
    return jobFailedForFullDisk(*job) ? JobEnd::DiskFull : end;
}

void EncodeRun::onEncoderError(const std::shared_ptr<EncodeJob> &job, int error)
{
    if (!finishJob(job))
        return;
    removePart(*job);
    endJob(job, failure(job, error == QProcess::Crashed ? JobEnd::EncoderCrashed : JobEnd::ProcessError), error);
}

void EncodeRun::onEncoderFinished(const std::shared_ptr<EncodeJob> &job, int exitCode)
{
    if (!finishJob(job))
        return;
    if (exitCode != 0) {
        removePart(*job);
        endJob(job, failure(job, JobEnd::EncoderFailed));
        return;
    }
    const QString kept = keepOutput(job);
    if (kept.isEmpty()) {
        removePart(*job);
        endJob(job, failure(job, JobEnd::OutputIncomplete));
        return;
    }
    job->succeeded = true;
    files->setProgress(job->entry, 1000);
    const qint64 target = targetMilliseconds(job->testMode, job->duration);
    if (outputShorterThanInput(job->report.largestTimeMs().value_or(0), target))
        files->showNote(job->entry, Texts::shorterOutput());
    emit outputKept(job->entry, kept);
    endJob(job, JobEnd::Succeeded);
}

void EncodeRun::onEncoderOutput(const std::shared_ptr<EncodeJob> &job)
{
    const QByteArray chunk = job->process->readAllStandardError();
    if (job->ended)
        return;
    // Written as it comes, so that a crash or a kill keeps what ffmpeg had said.
    writeLog(*job, chunk);
    if (const auto value =
            progressValue(chunk, progressPattern(), progressDivisor(job->testMode, job->duration)))
        files->setProgress(job->entry, *value);
    job->report.feed(chunk);
    const auto speed = job->report.speed();
    const auto left = secondsLeft(targetMilliseconds(job->testMode, job->duration),
                                  job->report.largestTimeMs().value_or(0), speed.value_or(0.0));
    if (speed && left)
        files->setPace(job->entry, EncodePace{*speed, *left});
}

void EncodeRun::endJob(const std::shared_ptr<EncodeJob> &job, JobEnd end, int processError)
{
    inHand.erase(std::remove(inHand.begin(), inHand.end(), job), inHand.end());
    if (end == JobEnd::Succeeded)
        ++succeeded;
    else if (end != JobEnd::Stopped)
        ++failed;
    else if (job->entry == removing) {
        // A job ended by its entry's removal was never one of the run's: the places after it move up.
        --taken;
        for (const auto &other : inHand) {
            if (other->position > job->position)
                --other->position;
        }
    }
    if (job->process)
        job->process->deleteLater();
    const quint64 id = job->entry;
    if (files->find(id)) {
        files->setPace(id, std::nullopt);
        files->showMessage(id, endMessage(end, processError));
        files->markDone(id);
    }
    emit jobEnded(id, end);
    if (end == JobEnd::OutputFolderUnavailable && !stopping) {
        // The other jobs in hand could not keep their outputs either: they end as stopped, their files
        // deleted, and the run ends with this one.
        stopping = true;
        folderLost = true;
        awaited = 0;
        killJobsInHand();
    }
    fill();
}

void EncodeRun::onProbeEnded(quint64 id)
{
    if (id != awaited)
        return;
    awaited = 0;
    fill();
}

void EncodeRun::removeEntry(quint64 id)
{
    // Closing kills ffmpeg and waits for it; the run has handled the job's end, and may have started the
    // next entry, by the time close returns.
    if (const auto job = jobOf(id); job && job->process) {
        removing = id;
        job->process->close();
        removing = 0;
    }
    const int row = files->rowOf(id);
    if (row >= 0 && row < nextRow)
        --nextRow;
    files->remove(id);
    if (id == awaited) {
        awaited = 0;
        fill();
    }
}
