#include "core/tools/toolrun.h"

#include "core/system/platform.h"
#include "core/tools/toolprocess.h"

#include <QFile>
#include <QSocketNotifier>

#include <vector>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {
#ifdef Q_OS_LINUX
// Cleared for good when the kernel turns the spawn down: every later run goes the QProcess way at once.
bool spawnAvailable = true;
#endif
} // namespace

ToolRun::ToolRun(QObject *parent)
    : QObject(parent), lowPriority(Priority::isIdle()), parentPid(Platform::currentProcessId())
{}

ToolRun::~ToolRun()
{
    if (process) {
        // A QProcess destroyed while running reports its end from inside its destructor, to nobody now.
        process->disconnect(this);
        return;
    }
#ifdef Q_OS_LINUX
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        siginfo_t info;
        while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED) < 0 && errno == EINTR) {
        }
    }
    for (int fd : {pidfd, output}) {
        if (fd >= 0)
            close(fd);
    }
#endif
}

void ToolRun::start(const QString &program, const QStringList &arguments)
{
#ifdef Q_OS_LINUX
    if (spawnAvailable && spawn(program, arguments))
        return;
#endif
    process = std::make_unique<ToolProcess>();
    connect(process.get(), &QProcess::errorOccurred, this, &ToolRun::errorOccurred);
    connect(process.get(), QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &ToolRun::finished);
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start(program, arguments, QIODevice::ReadWrite);
}

bool ToolRun::spawn(const QString &program, const QStringList &arguments)
{
#ifdef Q_OS_LINUX
    // The words as QProcess would pass them.
    std::vector<QByteArray> words;
    words.reserve(static_cast<size_t>(arguments.size()) + 1);
    words.push_back(QFile::encodeName(program));
    for (const QString &argument : arguments)
        words.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    argv.reserve(words.size() + 1);
    for (QByteArray &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    const Platform::SpawnedTool spawned =
        Platform::spawnTool(words.front().constData(), argv.data(), parentPid, lowPriority);
    if (spawned.unable) {
        spawnAvailable = false;
        return false;
    }
    if (spawned.pid < 0) {
        // As QProcess does on this system: the failure comes once start has returned.
        QMetaObject::invokeMethod(
            this, [this] { emit errorOccurred(QProcess::FailedToStart); }, Qt::QueuedConnection);
        return true;
    }
    pid = spawned.pid;
    pidfd = spawned.pidfd;
    output = spawned.output;
    outputNotifier = new QSocketNotifier(output, QSocketNotifier::Read, this);
    connect(outputNotifier, &QSocketNotifier::activated, this, [this] { readOutput(); });
    endNotifier = new QSocketNotifier(pidfd, QSocketNotifier::Read, this);
    connect(endNotifier, &QSocketNotifier::activated, this, [this] { ended(); });
    return true;
#else
    Q_UNUSED(program)
    Q_UNUSED(arguments)
    return false;
#endif
}

void ToolRun::readOutput()
{
#ifdef Q_OS_LINUX
    if (output < 0)
        return;
    char buffer[16384];
    for (;;) {
        const ssize_t got = read(output, buffer, sizeof buffer);
        if (got > 0) {
            outputBytes.append(buffer, static_cast<int>(got));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        // At the end of the output the tool has closed its end; what is left to hear of is its exit.
        if (got == 0)
            closeOutput();
        return;
    }
#endif
}

void ToolRun::closeOutput()
{
#ifdef Q_OS_LINUX
    if (output < 0)
        return;
    outputNotifier->setEnabled(false);
    close(output);
    output = -1;
#endif
}

void ToolRun::ended()
{
#ifdef Q_OS_LINUX
    if (pid <= 0)
        return;
    // Whatever the tool wrote before it ended is in the pipe by now. A process it left behind may hold the
    // pipe open; what it writes later is not the tool's.
    readOutput();
    siginfo_t info = {};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED) < 0 && errno == EINTR) {
    }
    pid = -1;
    endNotifier->setEnabled(false);
    close(pidfd);
    pidfd = -1;
    closeOutput();
    if (info.si_code == CLD_EXITED) {
        emit finished(info.si_status, QProcess::NormalExit);
    } else {
        emit errorOccurred(QProcess::Crashed);
        emit finished(info.si_status, QProcess::CrashExit);
    }
#endif
}

void ToolRun::kill()
{
    if (process) {
        process->kill();
        return;
    }
#ifdef Q_OS_LINUX
    // Not yet waited for, so the id cannot have passed to another process.
    if (pid > 0)
        ::kill(pid, SIGKILL);
#endif
}

bool ToolRun::isRunning() const { return process ? process->state() != QProcess::NotRunning : pid > 0; }

qint64 ToolRun::processId() const
{
    if (process)
        return process->processId();
    return pid > 0 ? pid : 0;
}

bool ToolRun::waitForFinished(int milliseconds)
{
    if (process)
        return process->waitForFinished(milliseconds);
#ifdef Q_OS_LINUX
    if (pid <= 0)
        return false;
    pollfd end = {pidfd, POLLIN, 0};
    int ready;
    do
        ready = poll(&end, 1, milliseconds);
    while (ready < 0 && errno == EINTR);
    if (ready <= 0)
        return false;
    ended();
    return true;
#else
    Q_UNUSED(milliseconds)
    return false;
#endif
}

QByteArray ToolRun::readAllStandardOutput()
{
    if (process)
        return process->readAllStandardOutput();
    readOutput();
    QByteArray bytes;
    bytes.swap(outputBytes);
    return bytes;
}
