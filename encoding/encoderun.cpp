#include "encoding/encoderun.h"

#include "app/texts.h"
#include "app/toolprocess.h"
#include "app/tools.h"
#include "encoding/encodercommand.h"
#include "encoding/progress.h"
#include "filelist/filelist.h"

#include <QFile>

// What the handlers of one job share. A job ends once; reports that come after that, or from a process
// that is no longer the run's, find `ended` set and change nothing but closing the log again.
struct EncodeJob
{
    QProcess *process = nullptr;
    quint64 entry = 0;
    int duration = 0;
    bool testMode = false;
    QFile log;
    bool ended = false;
};

EncodeRun::EncodeRun(FileList *files, QObject *parent) : QObject(parent), files(files)
{
    connect(files, &FileList::probeEnded, this, &EncodeRun::onProbeEnded);
}

EncodeRun::~EncodeRun()
{
    // Ending the run with its owner leaves the partial output on disk, unlike a stop.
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

void EncodeRun::start(const QDir &folder, const EncodeSettings &chosen)
{
    if (isRunning())
        return;
    outputDir = folder;
    settings = chosen;
    stopping = false;
    nextRow = 0;
    files->resetForRun();
    runOutputs.clear();
    encodeNext();
}

void EncodeRun::stop()
{
    if (!isRunning())
        return;
    stopping = true;
    if (process) {
        // Kills ffmpeg and returns only when it has ended; the job's end has been handled by then.
        process->close();
        QFile::remove(outputBase + QStringLiteral(".mp4"));
        QFile::remove(outputBase + QStringLiteral(".log"));
    } else {
        // The run was waiting for a probe: nothing was started, nothing to delete.
        awaited = 0;
        encodeNext();
    }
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
            return;
        }
        nextRow = row;
        const FileEntry &entry = files->at(row);
        setRunning(true);
        if (!entry.probed) {
            // Encoding now would drop the picture of a file whose size is not known yet.
            awaited = entry.id;
            return;
        }
        current = entry.id;

        const EncodeInput input{entry.absolutePath, entry.baseName, entry.width, entry.height};
        outputBase = uniqueOutputBase(outputBasePath(outputDir, outputName(input, settings)), runOutputs);
        runOutputs.insert(outputKey(outputBase));
        const QStringList arguments = encoderArguments(input, settings, outputBase);

        auto job = std::make_shared<EncodeJob>();
        job->entry = entry.id;
        job->duration = entry.duration;
        job->testMode = settings.testMode;
        job->log.setFileName(outputBase + QStringLiteral(".log"));
        // A log that cannot be opened is lost; the job runs all the same.
        job->log.open(QIODevice::WriteOnly);

        auto *encoder = new ToolProcess;
        job->process = encoder;
        process = encoder;
        connect(encoder, &QProcess::errorOccurred, encoder,
                [this, job](QProcess::ProcessError error) { onEncoderError(job, error); });
        connect(encoder, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), encoder,
                [this, job](int exitCode) { onEncoderFinished(job, exitCode); });
        connect(encoder, &QProcess::readyReadStandardError, encoder, [this, job] { onEncoderOutput(job); });

        launching = true;
        encoder->start(Tools::programPath(QStringLiteral("ffmpeg")), arguments, QIODevice::ReadWrite);
        // On Unix a program that cannot be run is only reported once the child has tried to; waiting for
        // that (the exec, not the encode) ends such a job here as well, before its log gets a head.
        encoder->waitForStarted(-1);
        launching = false;
        if (!job->ended)
            job->log.write(logHead(arguments));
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

void EncodeRun::onEncoderError(const std::shared_ptr<EncodeJob> &job, int error)
{
    if (!finishJob(job))
        return;
    endJob(stopping ? QString() : encoderProcessErrorMessage(error));
}

void EncodeRun::onEncoderFinished(const std::shared_ptr<EncodeJob> &job, int exitCode)
{
    if (!finishJob(job))
        return;
    QString message;
    if (exitCode == 0)
        files->setProgress(job->entry, 1000);
    else if (!stopping)
        message = Texts::encoderFailed();
    endJob(message);
}

void EncodeRun::onEncoderOutput(const std::shared_ptr<EncodeJob> &job)
{
    const QByteArray chunk = job->process->readAllStandardError();
    if (job->ended)
        return;
    if (const auto value =
            progressValue(chunk, progressPattern(), progressDivisor(job->testMode, job->duration)))
        files->setProgress(job->entry, *value);
    job->log.write(chunk);
}

void EncodeRun::endJob(const QString &message)
{
    if (current) {
        files->showMessage(current, message);
        files->markDone(current);
    }
    if (process)
        process->deleteLater();
    process = nullptr;
    current = 0;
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
