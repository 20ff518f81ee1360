#pragma once

// The socket pair through which a signal handler wakes the event loop (POSIX only).

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace SignalPipe {

// Close-on-exec, or every tool the program starts would hold the pair open; non-blocking, so that neither
// the handler nor the reader can ever wait on it. False, with nothing left open, when it cannot be made.
inline bool open(int fds[2])
{
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        return false;
    const auto prepare = [](int fd) {
        const int fdFlags = fcntl(fd, F_GETFD);
        const int statusFlags = fcntl(fd, F_GETFL);
        return fdFlags >= 0 && statusFlags >= 0 && fcntl(fd, F_SETFD, fdFlags | FD_CLOEXEC) == 0 &&
               fcntl(fd, F_SETFL, statusFlags | O_NONBLOCK) == 0;
    };
    if (prepare(fds[0]) && prepare(fds[1]))
        return true;
    close(fds[0]);
    close(fds[1]);
    return false;
}

} // namespace SignalPipe
