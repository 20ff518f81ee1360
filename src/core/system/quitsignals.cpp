#include "core/system/quitsignals.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QVector>

#ifdef Q_OS_UNIX

#include "core/system/signalpipe.h"

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace {

const int quitSignalNumbers[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int quitSignalCount = sizeof(quitSignalNumbers) / sizeof(quitSignalNumbers[0]);

// Read by the handler, so set before any handler is installed and cleared only after all are gone.
volatile sig_atomic_t writeEnd = -1;
struct sigaction previousActions[quitSignalCount];
bool installed[quitSignalCount] = {};

void onQuitSignal(int number)
{
    const int savedErrno = errno;
    const char byte = static_cast<char>(number);
    // A full socket already holds enough to wake the reader; nothing else could be done here anyway.
    [[maybe_unused]] const ssize_t written = write(writeEnd, &byte, 1);
    errno = savedErrno;
}

} // namespace

QuitSignals::QuitSignals(QObject *parent) : QObject(parent)
{
    if (writeEnd >= 0)
        return;
    int fds[2];
    if (!SignalPipe::open(fds))
        return;
    writeEnd = fds[0];
    readEnd = fds[1];
    notifier = new QSocketNotifier(readEnd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] { readPending(); });

    for (int i = 0; i < quitSignalCount; ++i) {
        struct sigaction current;
        if (sigaction(quitSignalNumbers[i], nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
            continue;
        struct sigaction action;
        action.sa_handler = onQuitSignal;
        sigemptyset(&action.sa_mask);
        // Interrupted system calls elsewhere in the program carry on rather than fail with EINTR.
        action.sa_flags = SA_RESTART;
        installed[i] = sigaction(quitSignalNumbers[i], &action, &previousActions[i]) == 0;
    }
}

QuitSignals::~QuitSignals()
{
    if (!notifier)
        return;
    for (int i = 0; i < quitSignalCount; ++i) {
        if (installed[i])
            sigaction(quitSignalNumbers[i], &previousActions[i], nullptr);
        installed[i] = false;
    }
    delete notifier;
    notifier = nullptr;
    const int fd = writeEnd;
    writeEnd = -1;
    close(fd);
    close(readEnd);
}

void QuitSignals::readPending()
{
    QVector<int> numbers;
    char bytes[64];
    ssize_t count;
    while ((count = read(readEnd, bytes, sizeof bytes)) > 0 || (count < 0 && errno == EINTR)) {
        for (ssize_t i = 0; i < count; ++i)
            numbers << static_cast<unsigned char>(bytes[i]);
    }
    // A receiver may well end the program, and this object with it.
    const QPointer<QuitSignals> self(this);
    for (const int number : numbers) {
        if (!self)
            return;
        emit received(number);
    }
}

#else

QuitSignals::QuitSignals(QObject *parent) : QObject(parent) {}

QuitSignals::~QuitSignals() = default;

void QuitSignals::readPending() {}

#endif
