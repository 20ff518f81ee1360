/*
 * Passes SIGTSTP from its handler to the event loop: the handler writes a byte into a socket pair,
 * and a notifier on the other end drains it and emits stopRequested(). The write end, shared by
 * the whole process, also marks the handler as taken. Outside Unix the methods do nothing.
 */
#include "core/system/terminalstop.h"

#include <QSocketNotifier>

#ifdef Q_OS_UNIX

#include "core/system/signalpipe.h"

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace {

volatile sig_atomic_t stopWriteEnd = -1;
struct sigaction previousAction;

void onStop(int)
{
    // The interrupted code may be about to read errno, which write can change.
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(stopWriteEnd, &byte, 1);
    errno = savedErrno;
}

} // namespace

TerminalStop::TerminalStop(QObject *parent) : QObject(parent)
{
    struct sigaction current;
    // A program started with SIGTSTP ignored (as some job controls do) is not to be stopped by it.
    if (stopWriteEnd >= 0 || sigaction(SIGTSTP, nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
        return;
    int fds[2];
    if (!SignalPipe::open(fds))
        return;
    // Set before the handler goes in, since a signal may arrive at once.
    stopWriteEnd = fds[0];
    readEnd = fds[1];
    struct sigaction action;
    action.sa_handler = onStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (sigaction(SIGTSTP, &action, &previousAction) != 0) {
        close(fds[0]);
        close(fds[1]);
        stopWriteEnd = -1;
        readEnd = -1;
        return;
    }
    notifier = new QSocketNotifier(readEnd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        bool any = false;
        // Three stops queued before the loop runs give one stopRequested(); the non-blocking read
        // ends the drain.
        while (read(readEnd, bytes, sizeof bytes) > 0)
            any = true;
        if (any)
            emit stopRequested();
    });
}

TerminalStop::~TerminalStop()
{
    if (!notifier)
        return;
    // The handler goes first, so it cannot write to a closed or reused descriptor.
    sigaction(SIGTSTP, &previousAction, nullptr);
    delete notifier;
    close(readEnd);
    close(stopWriteEnd);
    stopWriteEnd = -1;
}

void TerminalStop::stopHere() { raise(SIGSTOP); }

#else

TerminalStop::TerminalStop(QObject *parent) : QObject(parent) {}
TerminalStop::~TerminalStop() = default;
void TerminalStop::stopHere() {}

#endif
