#include "core/encoding/encodejob.h"

#include "core/encoding/encodercommand.h"
#include "core/encoding/mp4check.h"
#include "core/system/desktop.h"
#include "core/system/localpath.h"
#include "core/system/platform.h"
#include "core/tools/toolprocess.h"
#include "core/tools/tools.h"

#include <QFileInfo>
#include <QStorageInfo>

#include <algorithm>

namespace {} // namespace

EncodeJob::EncodeJob(quint64 entry, const QDir &outputFolder, const QString &base, qint64 targetMs,
                     NameTaken nameTaken, QObject *parent)
    : QObject(parent), entryId(entry), folderPath(outputFolder), outputBase(base), target(targetMs),
      taken(std::move(nameTaken))
{}

EncodeJob::~EncodeJob()
{
    // Nothing may reach a job that is going: its processes are told nothing more and die with it.
    const auto processes = running;
    running.clear();
    for (QProcess *process : processes)
        process->disconnect(this);
    for (QProcess *process : processes)
        killProcess(process);
    for (QProcess *process : processes) {
        process->close();
        delete process;
    }
    Platform::releaseWriteLock(writeLock);
    Platform::closeFolder(folder);
}

void EncodeJob::killProcess(QProcess *process)
{
    // A hung ffmpeg may have children of its own (a filter's helper, a protocol's): they go with it.
    if (process->state() != QProcess::NotRunning)
        Platform::killProcessGroup(static_cast<long>(process->processId()));
    process->kill();
}

QList<QProcess *> EncodeJob::processes() const
{
    QList<QProcess *> list;
    for (QProcess *process : running) {
        if (process->state() != QProcess::NotRunning)
            list << process;
    }
    return list;
}

bool EncodeJob::folderWritable() const
{
    // Made and removed again: permission bits say nothing for root, nor on Windows.
    QFile probe(partFile(outputBase));
    if (!folderPath.exists() || !probe.open(QIODevice::WriteOnly))
        return false;
    probe.close();
    probe.remove();
    return true;
}

void EncodeJob::start(const JobStage &first, NextStage next)
{
    if (ended_ || !running.empty())
        return;
    if (killed) {
        finish(folderGone ? End::OutputFolderUnavailable : End::Stopped);
        return;
    }
    const QByteArray part = localPath(partFile(outputBase));
    // Before the folder's check, which writes the file: another copy's job may be writing it this moment.
    if (Platform::writeLockedByOther(part.constData())) {
        finish(End::OutputInUse);
        return;
    }
    // A link under the name of the partial file or the log would have ffmpeg and the log write through it,
    // wherever it points. Only the link goes; what it points to is not this job's.
    const auto dropLink = [](const QString &path) {
        return !QFileInfo(path).isSymLink() || QFile::remove(path);
    };
    if (!dropLink(partFile(outputBase)) || !dropLink(logFile(outputBase)) || !folderWritable()) {
        finish(End::OutputFolderUnavailable);
        return;
    }
    nextStage = std::move(next);
    emit launching(partFile(outputBase));
    writeLock = Platform::holdWriteLock(part.constData());
    // Taken by another job in between: not launched, so its file stays as it is.
    if (writeLock < 0 && Platform::writeLockedByOther(part.constData())) {
        finish(End::OutputInUse);
        return;
    }
    launched = true;
    folder = Platform::openFolder(localPath(folderPath.absolutePath()).constData());
    log.setFileName(logFile(outputBase));
    // A log that cannot be opened is lost; the job runs all the same.
    logOpened = log.open(QIODevice::WriteOnly);
    launch(first);
}

void EncodeJob::launch(const JobStage &stage)
{
    // The processes of the stage before have all ended; they go with the event loop's next turn.
    for (QProcess *process : running)
        process->deleteLater();
    running.clear();
    reports.clear();
    timedBefore += stage.doneMs;
    stageLeft = static_cast<int>(stage.commands.size());
    timed = stage.timed < 0 ? stageLeft : std::min(stage.timed, stageLeft);
    if (stage.commands.isEmpty()) {
        keepOrFail();
        return;
    }
    // Made first: a process that fails to start ends the job inside the loop, and the reports must be whole.
    reports.resize(stage.commands.size());
    for (const QStringList &arguments : stage.commands) {
        if (!startProcess(arguments))
            return;
    }
}

int EncodeJob::startBeside(const QStringList &arguments)
{
    if (ended_ || running.empty())
        return -1;
    ++stageLeft;
    reports.emplace_back();
    const int command = static_cast<int>(running.size());
    return startProcess(arguments) ? command : -1;
}

bool EncodeJob::startProcess(const QStringList &arguments)
{
    auto *process = new ToolProcess;
    running.push_back(process);
    connect(process, &QProcess::errorOccurred, this,
            [this, process](QProcess::ProcessError error) { onError(process, error); });
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this, process](int exitCode, QProcess::ExitStatus status) {
                onFinished(process, status == QProcess::NormalExit ? exitCode : -1);
            });
    connect(process, &QProcess::readyReadStandardError, this, [this, process] { onOutput(process); });
    process->start(Tools::programPath(QStringLiteral("ffmpeg")), arguments, QIODevice::ReadWrite);
    // On Unix a program that cannot be run is only reported once the child has tried to; waiting for that
    // (the exec, not the encode) ends such a job here as well, before its log gets a head.
    process->waitForStarted(-1);
    if (ended_)
        return false;
    if (paused)
        Desktop::suspendProcess(process->processId(), true);
    writeLog(logHead(arguments));
    return true;
}

void EncodeJob::setPaused(bool pause)
{
    if (paused == pause)
        return;
    paused = pause;
    for (QProcess *process : running) {
        if (process->state() == QProcess::Running)
            Desktop::suspendProcess(process->processId(), pause);
    }
}

void EncodeJob::kill()
{
    killed = true;
    if (ended_)
        return;
    if (running.empty()) {
        finish(folderGone ? End::OutputFolderUnavailable : End::Stopped);
        return;
    }
    for (QProcess *process : running)
        killProcess(process);
}

void EncodeJob::loseFolder()
{
    folderGone = true;
    kill();
}

void EncodeJob::close()
{
    // A copy: the job's end, handled inside, may start nothing here but must not change what is walked.
    const auto processes = running;
    for (QProcess *process : processes)
        process->close();
}

std::optional<qint64> EncodeJob::encodedMs() const
{
    std::optional<qint64> total;
    if (timedBefore > 0)
        total = timedBefore;
    for (int i = 0; i < timed && i < static_cast<int>(reports.size()); ++i) {
        if (const auto time = reports[static_cast<size_t>(i)].largestTimeMs())
            total = total.value_or(0) + *time;
    }
    return total;
}

std::optional<double> EncodeJob::speed() const
{
    std::optional<double> total;
    for (int i = 0; i < timed && i < static_cast<int>(reports.size()); ++i) {
        if (const auto factor = reports[static_cast<size_t>(i)].speed())
            total = total.value_or(0.0) + *factor;
    }
    return total;
}

bool EncodeJob::saidDiskFull() const { return diskFull; }

void EncodeJob::removeScratch() const
{
    if (!scratch.isEmpty())
        QDir(scratch).removeRecursively();
}

void EncodeJob::removeFiles()
{
    if (!launched)
        return;
    removePart();
    if (!succeeded())
        QFile::remove(logFile(outputBase));
}

void EncodeJob::removePart() const { removeInFolder(partFile(outputBase)); }

void EncodeJob::removeInFolder(const QString &file) const
{
    // Wherever its folder has gone meanwhile.
    if (folder >= 0)
        Platform::removeInFolder(folder, localPath(QFileInfo(file).fileName()).constData());
    else
        QFile::remove(file);
}

void EncodeJob::fail(End end)
{
    if (!ended_)
        finish(failure(end));
}

void EncodeJob::appendLog(const QByteArray &bytes)
{
    if (!ended_)
        writeLog(bytes);
}

void EncodeJob::writeLog(const QByteArray &bytes)
{
    // Written as it comes, so that a crash or a kill keeps what ffmpeg had said; a failure is kept, for
    // telling a full disk.
    if (log.write(bytes) != bytes.size() || !log.flush())
        logFailed = true;
}

void EncodeJob::onOutput(QProcess *process)
{
    const QByteArray chunk = process->readAllStandardError();
    if (ended_)
        return;
    writeLog(chunk);
    const auto at = std::find(running.begin(), running.end(), process);
    const auto index = static_cast<size_t>(at - running.begin());
    if (index < reports.size()) {
        reports[index].feed(chunk);
        diskFull = diskFull || reports[index].saidDiskFull();
    }
    emit reported(static_cast<int>(index), chunk);
}

void EncodeJob::onError(QProcess *process, int error)
{
    if (ended_)
        return;
    finish(failure(error == QProcess::Crashed ? End::EncoderCrashed : End::ProcessError), error, process);
}

void EncodeJob::onFinished(QProcess *process, int exitCode)
{
    if (ended_)
        return;
    if (exitCode != 0) {
        finish(failure(End::EncoderFailed), 0, process);
        return;
    }
    const auto at = std::find(running.begin(), running.end(), process);
    emit commandSucceeded(stageNumber, static_cast<int>(at - running.begin()));
    // Those told may have failed the job, or started one more process beside.
    if (ended_ || --stageLeft > 0)
        return;
    // The stage's time is kept apart from the next stage's reports, unless the next stage is told to forget
    // it.
    timedBefore = encodedMs().value_or(0);
    reports.clear();
    const auto next = nextStage ? nextStage(*this, stageNumber) : std::nullopt;
    if (ended_)
        return;
    if (!next) {
        keepOrFail();
        return;
    }
    ++stageNumber;
    launch(*next);
}

void EncodeJob::keepOrFail()
{
    kept = keepOutput();
    if (kept.isEmpty()) {
        finish(failure(End::OutputIncomplete));
        return;
    }
    finish(End::Succeeded);
}

QString EncodeJob::keepOutput()
{
    const QString part = partFile(outputBase);
    // ffmpeg can exit with 0 after failing to write its index (a full disk, a folder gone).
    if (!isWholeMp4(part))
        return QString();
    const QString final = outputFile(outputBase);
    if (Platform::replaceFile(localPath(part).constData(), localPath(final).constData()))
        return final;
    // The older output could not be replaced: the new one takes the next free name instead. Names of the
    // run are skipped, those of jobs still in hand above all, whose rename would replace it in turn.
    for (int n = 2; n < 10000; ++n) {
        const QString base = outputBase + QStringLiteral(" (%1)").arg(n);
        const QString other = outputFile(base);
        if ((taken && taken(base)) || QFileInfo::exists(other))
            continue;
        if (QFile::rename(part, other))
            return other;
    }
    return QString();
}

EncodeJob::End EncodeJob::failure(End end) const
{
    if (killed)
        return folderGone ? End::OutputFolderUnavailable : End::Stopped;
    // Every later job would fail the same way, and those in hand as well.
    if (!folderWritable())
        return End::OutputFolderUnavailable;
    // A log that could not be written cannot tell a full disk: the folder's free room does.
    const QStorageInfo disk(QFileInfo(outputBase).absolutePath());
    const qint64 available = disk.isValid() ? disk.bytesAvailable() : -1;
    return failedForFullDisk(diskFull, logFailed, available) ? End::DiskFull : end;
}

void EncodeJob::finish(End end, int processError, QProcess *reporter)
{
    log.close();
    if (const auto at = std::find(running.begin(), running.end(), reporter); reporter && at != running.end())
        failedAt = static_cast<int>(at - running.begin());
    ended_ = true;
    end_ = end;
    // The other processes of the stage have nothing left to do for it. The one that reported may be gone
    // already, its id free for another process.
    for (QProcess *process : running) {
        if (process != reporter && process->state() != QProcess::NotRunning)
            killProcess(process);
    }
    // A job that never launched wrote nothing: a file of its name is not its own.
    if (launched && end != End::Succeeded)
        removePart();
    // The pieces are of no use once the job has ended, however it went; the kill of the whole program is
    // what leaves them. A job that never launched made none: the folder of its name is another job's.
    if (launched)
        removeScratch();
    // A log that could not be written (a disk full from the start) holds nothing worth keeping.
    if (logOpened && logFailed)
        removeInFolder(logFile(outputBase));
    Platform::releaseWriteLock(writeLock);
    writeLock = -1;
    emit ended(end, processError);
}
