// The platform unit's POSIX half. The Linux way of starting tools without a fork lies in spawntool_linux.cpp.
#include "core/system/platform.h"
#include "core/system/utf8.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sched.h>
#include <sys/prctl.h>
#endif

namespace Platform {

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
unsigned long childCreationFlags() { return 0; }

bool setIdlePriorityClass(bool) { return true; }

PriorityClass priorityClass() { return PriorityClass::Normal; }

bool keepSystemAwake(bool) { return true; }

bool handleConsoleStop(void (*)(int)) { return false; }

bool replaceFile(const char *from, const char *to) { return std::rename(from, to) == 0; }

std::vector<std::string> undecodableFileNames(const char *folder)
{
    std::vector<std::string> names;
    DIR *dir = opendir(folder);
    if (!dir)
        return names;
    while (const dirent *entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.empty() || name[0] == '.' || Utf8::valid(name.data(), name.size()))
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

bool processRuns(long pid) { return pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

std::string processProgramName(long pid)
{
#ifdef __linux__
    if (pid <= 0)
        return {};
    char target[4096];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 0)
        return {};
    std::string path(target, static_cast<size_t>(length));
    // A program replaced on disk while it runs (an update) is named so.
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() &&
        path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
#else
    (void)pid;
    return {};
#endif
}

void killProcessGroup(long pid)
{
    // Never the program's own group: a tool that could not set its own would share it.
    if (pid > 1 && getpgid(static_cast<pid_t>(pid)) == static_cast<pid_t>(pid))
        kill(-static_cast<pid_t>(pid), SIGKILL);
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

} // namespace Platform
