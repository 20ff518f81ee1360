// The platform unit's Windows half: the job object that ends every tool with the program, process groups
// and priority classes, the console's stop keys. Built for Windows only and compiled on Linux by
// scripts/check_windows_units.sh.
#include "core/system/platform.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <string>
#include <windows.h>

namespace Platform {

namespace {
// Never closed: closing it would end the program along with its tools.
HANDLE childJob = nullptr;
} // namespace

bool startUp()
{
    // A repeated call finds the program already in its job and reports success without making a
    // second one.
    if (childJob)
        return true;
    // Null security attributes make the handle non-inheritable, so no tool can hold a copy that
    // would keep the job open after the program is gone.
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job)
        return false;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_BREAKAWAY_OK;
    // The limits go in before the program joins, so it is never a member of a job without them. If
    // either call fails the program is not in this job, and closing the handle ends nothing.
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) ||
        !AssignProcessToJobObject(job, GetCurrentProcess())) {
        CloseHandle(job);
        return false;
    }
    // Stored only once both steps have succeeded, so a non-null value means that the guard stands.
    childJob = job;
    return true;
}

void prepareChild(long, bool) {}

long currentProcessId() { return static_cast<long>(GetCurrentProcessId()); }

unsigned long childCreationFlags() { return CREATE_NEW_PROCESS_GROUP; }

bool setIdlePriorityClass(bool idle)
{
    // Leaving idle sets the normal class, whatever class the program had before.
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
        // Also reached when the query fails, since it then returns 0.
        return PriorityClass::Other;
    }
}

bool keepSystemAwake(bool awake)
{
    // ES_CONTINUOUS makes the state last until the next such call; given alone, it withdraws the
    // earlier request. The display may still turn off, as only the system is asked to stay awake.
    const EXECUTION_STATE state = awake ? ES_CONTINUOUS | ES_SYSTEM_REQUIRED : ES_CONTINUOUS;
    return SetThreadExecutionState(state) != 0;
}

namespace {
void (*consoleStopHandler)(int) = nullptr;

// TRUE tells the system that the event is dealt with; FALSE passes it on to the next handler, in
// the end the default one.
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
    // Set before registering, because an event may arrive on its own thread as soon as the call
    // below succeeds.
    consoleStopHandler = handler;
    return SetConsoleCtrlHandler(onConsoleEvent, TRUE) != 0;
}

namespace {

std::wstring wide(const char *utf8)
{
    // The length of -1 makes the count include the terminating null: "a.mkv" gives 6, and the text
    // is cut back to 5 below. A failed conversion yields an empty string.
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
    // Without MOVEFILE_COPY_ALLOWED a move to another volume fails rather than becoming a copy,
    // which readers could see half done.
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

void killProcessGroup(long) {}

std::string processProgramName(long pid)
{
    if (pid <= 0)
        return {};
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!process)
        return {};
    wchar_t path[MAX_PATH * 4];
    // Holds the buffer's capacity in characters going in, and the path's length without its null
    // coming out. A path that does not fit makes the query fail, and the name comes back empty.
    DWORD size = MAX_PATH * 4;
    const bool named = QueryFullProcessImageNameW(process, 0, path, &size) != 0;
    CloseHandle(process);
    if (!named)
        return {};
    std::wstring name(path, size);
    const size_t slash = name.find_last_of(L"\\/");
    if (slash != std::wstring::npos)
        name = name.substr(slash + 1);
    // Compared without regard to case: "ffmpeg.EXE" has 10 characters and keeps 6, "ffmpeg". A
    // file named just ".exe" stays as it is, so the result is not emptied.
    if (name.size() > 4 && _wcsicmp(name.c_str() + name.size() - 4, L".exe") == 0)
        name.resize(name.size() - 4);
    // The explicit length leaves the null out of the count, unlike in wide(), so nothing needs
    // cutting off afterwards.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, name.c_str(), static_cast<int>(name.size()), nullptr, 0,
                                          nullptr, nullptr);
    std::string utf8(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0)
        WideCharToMultiByte(CP_UTF8, 0, name.c_str(), static_cast<int>(name.size()), &utf8[0], bytes, nullptr,
                            nullptr);
    return utf8;
}

bool processRuns(long pid)
{
    if (pid <= 0)
        return false;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    // Being refused access proves that the process exists; other errors count as not running.
    if (!process)
        return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    // Opening alone proves little: a process that has ended can still be opened while someone
    // holds a handle to it, so its exit code decides.
    const bool runs = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return runs;
}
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
    // Both edges are inclusive, hence the 1: columns 0 to 119 make 120. The visible window is
    // measured, not the buffer, which may be wider.
    return info.srWindow.Right - info.srWindow.Left + 1;
}

long long availableMemory()
{
    MEMORYSTATUSEX status = {};
    // The call fails unless the structure's size is filled in first.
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
    // The mutex marks by existing, not by being owned, so a further copy that gets a handle to the
    // existing one succeeds too. Later calls in the same process repeat the first result.
    return mark != nullptr;
}

} // namespace Platform
