// Starting a tool on Linux without forking the program (Platform::spawnTool).
#include "core/system/platform.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <initializer_list>
#include <sched.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Platform {

namespace {

struct ChildSetup
{
    const char *path;
    char *const *argv;
    char *const *envp;
    int nullDevice;
    int output;
    int errorReport;
    long parentPid;
    bool lowPriority;
    const sigset_t *mask;
};

constexpr size_t childStackSize = 64 * 1024;

// The child's stack, mapped once for each thread that starts tools, for the child runs only while that thread
// waits. It lies outside every frame of the program: a child that ran on a frame's array would leave its own
// frames' marks where a memory checker keeps the program's.
char *childStack()
{
    static thread_local char *stack = nullptr;
    if (!stack) {
        void *mapped = mmap(nullptr, childStackSize, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (mapped != MAP_FAILED)
            stack = static_cast<char *>(mapped);
    }
    return stack;
}

// Runs in the child, on its own stack but in the program's memory, with the program stopped: only
// async-signal-safe calls, and nothing written that the program reads but the error report.
int childMain(void *argument)
{
    const auto *setup = static_cast<const ChildSetup *>(argument);
    // The program's handlers must never run here, in its memory; the child has its own table of them.
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction action;
        if (sigaction(signal, nullptr, &action) == 0 && action.sa_handler != SIG_IGN &&
            action.sa_handler != SIG_DFL) {
            action.sa_handler = SIG_DFL;
            action.sa_flags = 0;
            sigemptyset(&action.sa_mask);
            sigaction(signal, &action, nullptr);
        }
    }
    if (dup2(setup->nullDevice, 0) < 0 || dup2(setup->output, 1) < 0 || dup2(setup->nullDevice, 2) < 0) {
        const int error = errno;
        (void)!write(setup->errorReport, &error, sizeof error);
        _exit(127);
    }
    prepareChild(setup->parentPid, setup->lowPriority);
    sigprocmask(SIG_SETMASK, setup->mask, nullptr);
    execve(setup->path, setup->argv, setup->envp);
    const int error = errno;
    (void)!write(setup->errorReport, &error, sizeof error);
    _exit(127);
}

} // namespace

SpawnedTool spawnTool(const char *path, char *const argv[], long parentPid, bool lowPriority)
{
    SpawnedTool spawned;
    char *const stack = childStack();
    if (!stack) {
        spawned.error = errno;
        return spawned;
    }
    int output[2] = {-1, -1};
    int errorReport[2] = {-1, -1};
    const int nullDevice = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nullDevice < 0 || pipe2(output, O_CLOEXEC) != 0 || pipe2(errorReport, O_CLOEXEC) != 0) {
        spawned.error = errno;
        for (int fd : {nullDevice, output[0], output[1], errorReport[0]})
            if (fd >= 0)
                close(fd);
        return spawned;
    }

    sigset_t all;
    sigset_t saved;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &saved);
    const ChildSetup setup{path,           argv,      environ,     nullDevice, output[1],
                           errorReport[1], parentPid, lowPriority, &saved};
    int pidfd = -1;
    const int pid = clone(childMain, stack + childStackSize, CLONE_VM | CLONE_VFORK | CLONE_PIDFD | SIGCHLD,
                          const_cast<ChildSetup *>(&setup), &pidfd);
    const int cloneError = errno;
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    close(nullDevice);
    close(output[1]);
    close(errorReport[1]);

    if (pid < 0) {
        close(output[0]);
        close(errorReport[0]);
        spawned.error = cloneError;
        spawned.unable = cloneError == EINVAL || cloneError == ENOSYS;
        return spawned;
    }
    // The child has run the tool, which closed this pipe, or has written why it could not and ended.
    int childError = 0;
    ssize_t got;
    do
        got = read(errorReport[0], &childError, sizeof childError);
    while (got < 0 && errno == EINTR);
    close(errorReport[0]);
    if (got > 0) {
        siginfo_t info;
        waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED);
        close(pidfd);
        close(output[0]);
        spawned.error = childError;
        return spawned;
    }
    fcntl(output[0], F_SETFL, fcntl(output[0], F_GETFL) | O_NONBLOCK);
    spawned.pid = pid;
    spawned.pidfd = pidfd;
    spawned.output = output[0];
    return spawned;
}

} // namespace Platform
