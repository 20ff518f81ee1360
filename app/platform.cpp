/*
 * Gives the program one set of process calls with two implementations, Windows and POSIX, chosen
 * at compile time. To end children with the program, startUp on Windows puts the program in a job
 * object that later children join, while on Linux prepareChild sets a death signal from inside the
 * child. Where a platform needs no work, the call does nothing or returns a fixed answer.
 */
#include "app/platform.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <string>
#include <windows.h>
#else
#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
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
    // Windows closes the handle when the program ends, even by a crash, and that kills whatever is
    // still in the job. The breakaway flag lets a child stay out if it is started with
    // CREATE_BREAKAWAY_FROM_JOB.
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

// Job membership and an idle priority class pass to children by themselves here.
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
    // ES_CONTINUOUS alone drops the earlier request. The state belongs to the calling thread, so
    // both calls must come from the same one.
    const EXECUTION_STATE state = awake ? ES_CONTINUOUS | ES_SYSTEM_REQUIRED : ES_CONTINUOUS;
    return SetThreadExecutionState(state) != 0;
}

namespace {

std::wstring wide(const char *utf8)
{
    // The -1 makes the count include the terminating null: "ab" gives 3, and the resize below cuts
    // it to 2.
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

#else

bool startUp() { return true; }

void prepareChild(long parentPid, bool lowPriority)
{
    // A process group of its own keeps a terminal's Ctrl+C from reaching the child.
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

bool replaceFile(const char *from, const char *to) { return std::rename(from, to) == 0; }

#endif

} // namespace Platform
