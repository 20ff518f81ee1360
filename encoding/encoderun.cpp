// The run: the rows are encoded one after the other, one ffmpeg at a time.

#include "app/texts.h"
#include "app/toolprocess.h"
#include "app/tools.h"
#include "encoding/encodercommand.h"
#include "encoding/progress.h"
#include "filelist/probequeue.h"
#include "filelist/wfile.h"
#include "window/window.h"

#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

// What the handlers of one job share. A job ends once; reports that come after that, or from a process
// that is no longer the window's, find `ended` set and change nothing but closing the log again.
struct EncodeJob
{
    QProcess *process = nullptr;
    QPointer<WFile> file;
    QFile log;
    bool ended = false;
};

bool Window::isRunning() const { return encoderProcess != nullptr || awaitedFile != nullptr; }

void Window::startOrStop()
{
    stopping = isRunning();
    if (stopping) {
        if (encoderProcess) {
            // Kills ffmpeg and returns only when it has ended; the job's end has been handled by then.
            encoderProcess->close();
            QFile::remove(outputBase + QStringLiteral(".mp4"));
            QFile::remove(outputBase + QStringLiteral(".log"));
        } else {
            // The run was waiting for a probe: nothing was started, nothing to delete.
            awaitedFile = nullptr;
            encodeNext();
        }
        return;
    }
    for (int i = 0; i < fileListLayout->count(); ++i) {
        auto *file = static_cast<WFile *>(fileListLayout->itemAt(i)->widget());
        if (file->invalid)
            continue;
        file->done = false;
        file->errorLabel->hide();
        file->progressBar->setValue(0);
    }
    runOutputs.clear();
    encodeNext();
}

WFile *Window::nextPendingFile() const
{
    for (int i = 0; i < fileListLayout->count(); ++i) {
        auto *file = static_cast<WFile *>(fileListLayout->itemAt(i)->widget());
        if (!file->done)
            return file;
    }
    return nullptr;
}

void Window::encodeNext()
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
        setRunning(false);
        if (stopping)
            return;
        WFile *file = nextPendingFile();
        if (!file)
            return;
        setRunning(true);
        if (!file->isProbed()) {
            // Encoding now would drop the picture of a file whose size is not known yet.
            awaitedFile = file;
            return;
        }
        currentFile = file;

        const EncodeInput input{file->fileInfo.absoluteFilePath(), file->fileInfo.baseName(), file->width,
                                file->height};
        const EncodeSettings encodeSettings = currentSettings();
        outputBase =
            uniqueOutputBase(outputBasePath(outputDir, outputName(input, encodeSettings)), runOutputs);
        runOutputs.insert(outputKey(outputBase));
        const QStringList arguments = encoderArguments(input, encodeSettings, outputBase);

        auto job = std::make_shared<EncodeJob>();
        job->file = file;
        job->log.setFileName(outputBase + QStringLiteral(".log"));
        // A log that cannot be opened is lost; the job runs all the same.
        job->log.open(QIODevice::WriteOnly);

        auto *process = new ToolProcess;
        job->process = process;
        encoderProcess = process;
        connect(process, &QProcess::errorOccurred, process,
                [this, job](QProcess::ProcessError error) { onEncoderError(job, error); });
        connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), process,
                [this, job](int exitCode) { onEncoderFinished(job, exitCode); });
        connect(process, &QProcess::readyReadStandardError, process, [this, job] { onEncoderOutput(job); });

        launching = true;
        process->start(Tools::programPath(QStringLiteral("ffmpeg")), arguments, QIODevice::ReadWrite);
        // On Unix a program that cannot be run is only reported once the child has tried to; waiting for
        // that (the exec, not the encode) ends such a job here as well, before its log gets a head.
        process->waitForStarted(-1);
        launching = false;
        if (!job->ended)
            job->log.write(logHead(arguments));
    } while (relaunch);
}

bool Window::finishJob(const std::shared_ptr<EncodeJob> &job)
{
    job->log.close();
    if (job->ended)
        return false;
    job->ended = true;
    return true;
}

void Window::onEncoderError(const std::shared_ptr<EncodeJob> &job, int error)
{
    if (!finishJob(job))
        return;
    endJob(stopping ? QString() : encoderProcessErrorMessage(error));
}

void Window::onEncoderFinished(const std::shared_ptr<EncodeJob> &job, int exitCode)
{
    if (!finishJob(job))
        return;
    QString message;
    if (exitCode == 0) {
        if (job->file)
            job->file->progressBar->setValue(1000);
    } else if (!stopping) {
        message = Texts::encoderFailed();
    }
    endJob(message);
}

void Window::onEncoderOutput(const std::shared_ptr<EncodeJob> &job)
{
    const QByteArray chunk = job->process->readAllStandardError();
    if (job->ended)
        return;
    if (job->file) {
        if (const auto value =
                progressValue(chunk, progressPattern, progressDivisor(testMode, job->file->duration)))
            job->file->progressBar->setValue(*value);
    }
    job->log.write(chunk);
}

void Window::endJob(const QString &message)
{
    if (currentFile) {
        currentFile->showError(message);
        currentFile->done = true;
        currentFile->invalid = false;
    }
    if (encoderProcess)
        encoderProcess->deleteLater();
    encoderProcess = nullptr;
    currentFile = nullptr;
    encodeNext();
}

void Window::probeEnded(WFile *file)
{
    if (file != awaitedFile)
        return;
    awaitedFile = nullptr;
    encodeNext();
}

void Window::removeFile(WFile *file)
{
    // Closing kills ffmpeg and waits for it; the run has handled the job's end, and may have started the
    // next row, by the time close returns.
    if (file == currentFile && encoderProcess)
        encoderProcess->close();
    // Its probe must not take a place in the queue while the row waits for its deferred deletion.
    probeQueue->cancel(file);
    fileListLayout->removeWidget(file);
    file->hide();
    file->deleteLater();
    if (file == awaitedFile) {
        awaitedFile = nullptr;
        encodeNext();
    }
}
