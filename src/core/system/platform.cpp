#include "core/system/platform.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <string>
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <initializer_list>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#endif
#endif

namespace Platform {

#ifdef _WIN32

namespace {
// Never closed: closing it would end the program along with its tools.
HANDLE childJob = nullptr;
} // namespace

bool startUp()
{
    if (childJob)
        return true;
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job)
        return false;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_BREAKAWAY_OK;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) ||
        !AssignProcessToJobObject(job, GetCurrentProcess())) {
        CloseHandle(job);
        return false;
    }
    childJob = job;
    return true;
}

void prepareChild(long, bool) {}

long currentProcessId() { return static_cast<long>(GetCurrentProcessId()); }

unsigned long childCreationFlags() { return CREATE_NEW_PROCESS_GROUP; }

bool setIdlePriorityClass(bool idle)
{
    return SetPriorityClass(GetCurrentProcess(), idle ? IDLE_PRIORITY_CLASS : NORMAL_PRIORITY_CLASS) != 0;
}

PriorityClass priorityClass()
{
    switch (GetPriorityClass(GetCurrentProcess())) {
    case NORMAL_PRIORITY_CLASS:
        return PriorityClass::Normal;
    case IDLE_PRIORITY_CLASS:
        return PriorityClass::Idle;
    default:
        return PriorityClass::Other;
    }
}

bool keepSystemAwake(bool awake)
{
    const EXECUTION_STATE state = awake ? ES_CONTINUOUS | ES_SYSTEM_REQUIRED : ES_CONTINUOUS;
    return SetThreadExecutionState(state) != 0;
}

namespace {
void (*consoleStopHandler)(int) = nullptr;

BOOL WINAPI onConsoleEvent(DWORD event)
{
    void (*handler)(int) = consoleStopHandler;
    if (!handler)
        return FALSE;
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        handler(2);
        return TRUE;
    case CTRL_CLOSE_EVENT:
        handler(15);
        // Returning would end the program before it has deleted the job's partial files.
        Sleep(INFINITE);
        return TRUE;
    default:
        return FALSE;
    }
}
} // namespace

bool handleConsoleStop(void (*handler)(int number))
{
    consoleStopHandler = handler;
    return SetConsoleCtrlHandler(onConsoleEvent, TRUE) != 0;
}

namespace {

std::wstring wide(const char *utf8)
{
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    if (length <= 0)
        return std::wstring();
    std::wstring text(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8, -1, &text[0], length);
    text.resize(static_cast<size_t>(length - 1));
    return text;
}

} // namespace

bool replaceFile(const char *from, const char *to)
{
    return MoveFileExW(wide(from).c_str(), wide(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

std::vector<std::string> undecodableFileNames(const char *) { return {}; }

int openFolder(const char *) { return -1; }

bool removeInFolder(int, const char *) { return false; }

void closeFolder(int) {}

int holdWriteLock(const char *) { return -1; }

void releaseWriteLock(int) {}

bool writeLockedByOther(const char *) { return false; }
int logicalCores()
{
    // Every processor group: GetSystemInfo sees only the program's own, at most 64 of them.
    const DWORD count = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    return count > 0 ? static_cast<int>(count) : 1;
}

int stderrColumns()
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info))
        return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

long long availableMemory()
{
    MEMORYSTATUSEX status = {};
    status.dwLength = sizeof(status);
    if (!GlobalMemoryStatusEx(&status))
        return -1;
    return static_cast<long long>(status.ullAvailPhys);
}

bool holdRunningMark()
{
    // Never closed: the system closes it when the program ends, however it ends. In the global namespace,
    // so that an installer for everyone sees the copies other users run too.
    static HANDLE mark = CreateMutexW(nullptr, FALSE, L"Global\\ZorvEncoderRunning");
    return mark != nullptr;
}

#else

bool startUp() { return true; }

void prepareChild(long parentPid, bool lowPriority)
{
    setpgid(0, 0);
#ifdef __linux__
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The program may have died between the fork and the line above; the death signal would never come.
    if (getppid() != static_cast<pid_t>(parentPid))
        kill(getpid(), SIGKILL);
#else
    (void)parentPid;
#endif
    if (lowPriority)
        setpriority(PRIO_PROCESS, 0, 19);
}

long currentProcessId() { return static_cast<long>(getpid()); }

#ifdef __linux__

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

#endif

unsigned long childCreationFlags() { return 0; }

bool setIdlePriorityClass(bool) { return true; }

PriorityClass priorityClass() { return PriorityClass::Normal; }

bool keepSystemAwake(bool) { return true; }

bool handleConsoleStop(void (*)(int)) { return false; }

bool replaceFile(const char *from, const char *to) { return std::rename(from, to) == 0; }

namespace {

// RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF.
bool validUtf8(const std::string &text)
{
    const auto byte = [&text](size_t i) {
        return static_cast<unsigned char>(text[i]);
    };
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = byte(i);
        size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (c < 0x80)
            length = 1;
        else if (c >= 0xC2 && c <= 0xDF)
            length = 2;
        else if (c >= 0xE0 && c <= 0xEF)
            length = 3;
        else if (c >= 0xF0 && c <= 0xF4)
            length = 4;
        else
            return false;
        if (c == 0xE0)
            low = 0xA0;
        else if (c == 0xED)
            high = 0x9F;
        else if (c == 0xF0)
            low = 0x90;
        else if (c == 0xF4)
            high = 0x8F;
        if (i + length > text.size())
            return false;
        for (size_t k = 1; k < length; ++k) {
            const unsigned char next = byte(i + k);
            if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF))
                return false;
        }
        i += length;
    }
    return true;
}

} // namespace

std::vector<std::string> undecodableFileNames(const char *folder)
{
    std::vector<std::string> names;
    DIR *dir = opendir(folder);
    if (!dir)
        return names;
    while (const dirent *entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.empty() || name[0] == '.' || validUtf8(name))
            continue;
        struct stat info = {};
        if (fstatat(dirfd(dir), entry->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode))
            continue;
        names.push_back(name);
    }
    closedir(dir);
    return names;
}

int openFolder(const char *path) { return open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

bool removeInFolder(int folder, const char *name) { return folder >= 0 && unlinkat(folder, name, 0) == 0; }

void closeFolder(int folder)
{
    if (folder >= 0)
        close(folder);
}

int holdWriteLock(const char *path)
{
    // Made here if need be, before the writer opens it: ffmpeg truncates the same file rather than making a
    // new one, so the lock stays on what it writes, and on the output it is renamed to.
    const int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    if (fd < 0)
        return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void releaseWriteLock(int lock)
{
    if (lock >= 0)
        close(lock);
}

bool writeLockedByOther(const char *path)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    const bool locked = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return locked;
}

int logicalCores()
{
#ifdef __linux__
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
#endif
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<int>(count) : 1;
}

int stderrColumns()
{
    winsize size = {};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_col;
}

long long availableMemory()
{
#ifdef __linux__
    // MemAvailable counts the caches the kernel would give up, which free memory alone does not.
    FILE *info = std::fopen("/proc/meminfo", "r");
    if (!info)
        return -1;
    char line[256];
    long long kib = -1;
    while (std::fgets(line, sizeof(line), info)) {
        if (std::sscanf(line, "MemAvailable: %lld kB", &kib) == 1)
            break;
        kib = -1;
    }
    std::fclose(info);
    return kib < 0 ? -1 : kib * 1024;
#else
    const long pages = sysconf(_SC_AVPHYS_PAGES);
    const long size = sysconf(_SC_PAGESIZE);
    return pages > 0 && size > 0 ? static_cast<long long>(pages) * size : -1;
#endif
}

bool holdRunningMark() { return true; }

#endif

} // namespace Platform
