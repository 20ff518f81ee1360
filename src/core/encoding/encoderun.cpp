#include "core/encoding/encoderun.h"

#include "core/system/platform.h"
#include "core/texts.h"
#include "core/tools/toolprocess.h"
#include "core/tools/tools.h"
#include "core/encoding/encodercommand.h"
#include "core/encoding/ffmpegreport.h"
#include "core/encoding/mp4check.h"
#include "core/encoding/outputnames.h"
#include "core/encoding/progress.h"
#include "core/filelist/filelist.h"

#include <QFile>
#include <QFileInfo>

// What the handlers of one job share. A job ends once; reports that come after that, or from a process
// that is no longer the run's, find `ended` set and change nothing but closing the log again.
struct EncodeJob
{
    QProcess *process = nullptr;
    quint64 entry = 0;
    int duration = 0;
    bool testMode = false;
    QString base;
    QFile log;
    FfmpegReport report;
    bool ended = false;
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
        return encoderProcessErrorMessage(processError);
    }
    return QString();
}

} // namespace

EncodeRun::EncodeRun(FileList *files, QObject *parent) : QObject(parent), files(files)
{
    connect(files, &FileList::probeEnded, this, &EncodeRun::onProbeEnded);
    connect(files, &FileList::pendingCountChanged, this, &EncodeRun::onPendingCountChanged);
}

EncodeRun::~EncodeRun()
{
    // Ending the run with its owner kills the job in hand; its temporary output goes, its log stays.
    if (QProcess *p = process) {
        stopping = true;
        p->close();
        // Its deferred deletion would never run once the event loop has ended.
        delete p;
    }
}

bool EncodeRun::isRunning() const { return process != nullptr || awaited != 0; }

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
    nextRow = 0;
    files->resetForRun();
    runOutputs = reserved;
    taken = 0;
    succeeded = 0;
    toldPosition = 0;
    toldTotal = 0;
    encodeNext();
}

int EncodeRun::runTotal() const
{
    // The entry in hand is taken and still has work left: it must not count twice.
    const FileEntry *inHand = current ? files->find(current) : nullptr;
    return taken + files->pendingCount() - (inHand && !inHand->done ? 1 : 0);
}

void EncodeRun::onPendingCountChanged()
{
    if (!running || taken == 0)
        return;
    const int total = runTotal();
    if (total == toldTotal && taken == toldPosition)
        return;
    toldPosition = taken;
    toldTotal = total;
    emit placeChanged(taken, total);
}

void EncodeRun::stop()
{
    if (!isRunning())
        return;
    stopping = true;
    if (process) {
        const QString base = outputBase;
        // Kills ffmpeg and returns only when it has ended; the job's end has been handled by then. ffmpeg may
        // have ended by itself just before, with success: then its files stay.
        process->close();
        QFile::remove(partFile(base));
        if (!lastJobSucceeded)
            QFile::remove(logFile(base));
    } else {
        // The run was waiting for a probe: nothing was started, nothing to delete.
        awaited = 0;
        encodeNext();
    }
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

void EncodeRun::encodeNext()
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
        if (stopping) {
            setRunning(false);
            return;
        }
        const int row = files->nextPending(nextRow);
        if (row < 0) {
            setRunning(false);
            if (taken > 0)
                emit runFinished(taken, succeeded, taken - succeeded);
            return;
        }
        nextRow = row;
        // A copy: those told of the job's start may change the list.
        const FileEntry entry = files->at(row);
        setRunning(true);
        if (!entry.probed) {
            // Encoding now would drop the picture of a file whose size is not known yet.
            awaited = entry.id;
            return;
        }
        current = entry.id;
        ++taken;
        toldPosition = taken;
        toldTotal = runTotal();
        emit jobStarted(taken, toldTotal);
        emit placeChanged(taken, toldTotal);

        const EncodeInput input{entry.absolutePath, entry.baseName, entry.width, entry.height};
        outputBase = uniqueOutputBase(outputBasePath(outputDir, fittedOutputName(input, settings, outputDir)),
                                      runOutputs);
        if (!outputFolderWritable(outputBase)) {
            // Every later job would fail the same way.
            stopping = true;
            const quint64 id = current;
            current = 0;
            files->showMessage(id, endMessage(JobEnd::OutputFolderUnavailable, 0));
            files->markDone(id);
            emit jobEnded(id, JobEnd::OutputFolderUnavailable);
            setRunning(false);
            emit runFinished(taken, succeeded, taken - succeeded);
            return;
        }
        runOutputs.insert(outputKey(outputBase));
        const QStringList arguments = encoderArguments(input, settings, outputBase);
        emit jobLaunching(entry.id, partFile(outputBase));

        auto job = std::make_shared<EncodeJob>();
        job->entry = entry.id;
        job->duration = entry.duration;
        job->testMode = settings.testMode;
        job->base = outputBase;
        job->log.setFileName(logFile(outputBase));
        // A log that cannot be opened is lost; the job runs all the same.
        job->log.open(QIODevice::WriteOnly);
        lastJobSucceeded = false;

        auto *encoder = new ToolProcess;
        job->process = encoder;
        process = encoder;
        connect(encoder, &QProcess::errorOccurred, encoder,
                [this, job](QProcess::ProcessError error) { onEncoderError(job, error); });
        connect(encoder, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), encoder,
                [this, job](int exitCode, QProcess::ExitStatus status) {
                    onEncoderFinished(job, status == QProcess::NormalExit ? exitCode : -1);
                });
        connect(encoder, &QProcess::readyReadStandardError, encoder, [this, job] { onEncoderOutput(job); });

        launching = true;
        encoder->start(Tools::programPath(QStringLiteral("ffmpeg")), arguments, QIODevice::ReadWrite);
        // On Unix a program that cannot be run is only reported once the child has tried to; waiting for
        // that (the exec, not the encode) ends such a job here as well, before its log gets a head.
        encoder->waitForStarted(-1);
        launching = false;
        if (!job->ended) {
            job->log.write(logHead(arguments));
            job->log.flush();
        }
    } while (relaunch);
}

bool EncodeRun::finishJob(const std::shared_ptr<EncodeJob> &job)
{
    job->log.close();
    if (job->ended)
        return false;
    job->ended = true;
    return true;
}

bool EncodeRun::keepOutput(const std::shared_ptr<EncodeJob> &job)
{
    const QString part = partFile(job->base);
    // ffmpeg can exit with 0 after failing to write its index (a full disk, a folder gone).
    if (!isWholeMp4(part))
        return false;
    const QString final = outputFile(job->base);
    if (Platform::replaceFile(local(part).constData(), local(final).constData()))
        return true;
    // The older output could not be replaced (on Windows, a player holds it open): the new one takes the
    // next free name instead.
    for (int n = 2; n < 10000; ++n) {
        const QString other = job->base + QStringLiteral(" (%1).mp4").arg(n);
        if (QFileInfo::exists(other))
            continue;
        if (QFile::rename(part, other)) {
            // Taken now, so that a later job of this run does not replace it in turn.
            runOutputs.insert(outputKey(other.chopped(4)));
            return true;
        }
    }
    return false;
}

void EncodeRun::onEncoderError(const std::shared_ptr<EncodeJob> &job, int error)
{
    if (!finishJob(job))
        return;
    QFile::remove(partFile(job->base));
    endJob(stopping ? JobEnd::Stopped : JobEnd::ProcessError, error);
}

void EncodeRun::onEncoderFinished(const std::shared_ptr<EncodeJob> &job, int exitCode)
{
    if (!finishJob(job))
        return;
    if (exitCode != 0) {
        QFile::remove(partFile(job->base));
        endJob(stopping ? JobEnd::Stopped : JobEnd::EncoderFailed);
        return;
    }
    if (!keepOutput(job)) {
        QFile::remove(partFile(job->base));
        endJob(JobEnd::OutputIncomplete);
        return;
    }
    files->setProgress(job->entry, 1000);
    const qint64 target = targetMilliseconds(job->testMode, job->duration);
    if (outputShorterThanInput(job->report.largestTimeMs().value_or(0), target))
        files->showNote(job->entry, Texts::shorterOutput());
    endJob(JobEnd::Succeeded);
}

void EncodeRun::onEncoderOutput(const std::shared_ptr<EncodeJob> &job)
{
    const QByteArray chunk = job->process->readAllStandardError();
    if (job->ended)
        return;
    // Written as it comes, so that a crash or a kill keeps what ffmpeg had said.
    job->log.write(chunk);
    job->log.flush();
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

void EncodeRun::endJob(JobEnd end, int processError)
{
    const bool jobSucceeded = end == JobEnd::Succeeded;
    lastJobSucceeded = jobSucceeded;
    if (jobSucceeded)
        ++succeeded;
    const quint64 ended = current;
    if (ended) {
        files->setPace(ended, std::nullopt);
        files->showMessage(ended, endMessage(end, processError));
        files->markDone(ended);
    }
    if (process)
        process->deleteLater();
    process = nullptr;
    current = 0;
    if (ended)
        emit jobEnded(ended, end);
    encodeNext();
}

void EncodeRun::onProbeEnded(quint64 id)
{
    if (id != awaited)
        return;
    awaited = 0;
    encodeNext();
}

void EncodeRun::removeEntry(quint64 id)
{
    // Closing kills ffmpeg and waits for it; the run has handled the job's end, and may have started the
    // next entry, by the time close returns.
    if (id == current && process)
        process->close();
    const int row = files->rowOf(id);
    if (row >= 0 && row < nextRow)
        --nextRow;
    files->remove(id);
    if (id == awaited) {
        awaited = 0;
        encodeNext();
    }
}
