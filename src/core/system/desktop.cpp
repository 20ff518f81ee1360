#include "core/system/desktop.h"

#ifdef _WIN32
// First: powrprof.h needs its types (the comment between keeps sorted includes from moving it).
#include <windows.h>
// After windows.h.
#include <cstdio>
#include <powrprof.h>
#else
#include <cerrno>
#include <cstring>
#endif

namespace Desktop {

#ifdef _WIN32

bool attachParentConsole()
{
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        return false;
    // The C streams were bound to nothing when the program started without a console.
    FILE *stream = nullptr;
    return freopen_s(&stream, "CONOUT$", "w", stdout) == 0;
}

namespace {

long takeShutdownPrivilege()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
        return static_cast<long>(GetLastError());
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    long error = 0;
    // SE_SHUTDOWN_NAME, spelled out for the narrow call.
    if (!LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &privileges.Privileges[0].Luid) ||
        !AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr))
        error = static_cast<long>(GetLastError());
    // AdjustTokenPrivileges succeeds when it assigned none of them, and says so only here.
    else if (GetLastError() == ERROR_NOT_ALL_ASSIGNED)
        error = ERROR_NOT_ALL_ASSIGNED;
    CloseHandle(token);
    return error;
}

} // namespace

long suspendComputer()
{
    if (const long error = takeShutdownPrivilege())
        return error;
    // Sleep rather than hibernate; wake-up events stay allowed.
    return SetSuspendState(FALSE, FALSE, FALSE) ? 0 : static_cast<long>(GetLastError());
}

long powerOffComputer()
{
    if (const long error = takeShutdownPrivilege())
        return error;
    const DWORD reason =
        SHTDN_REASON_MAJOR_APPLICATION | SHTDN_REASON_MINOR_OTHER | SHTDN_REASON_FLAG_PLANNED;
    return ExitWindowsEx(EWX_POWEROFF, reason) ? 0 : static_cast<long>(GetLastError());
}

std::string errorText(long error)
{
    char *text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(error), 0, reinterpret_cast<char *>(&text), 0, nullptr);
    std::string result = length ? std::string(text, length) : "error " + std::to_string(error);
    LocalFree(text);
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r'))
        result.pop_back();
    return result;
}

#else

bool attachParentConsole() { return true; }

long suspendComputer() { return ENOSYS; }

long powerOffComputer() { return ENOSYS; }

std::string errorText(long error) { return std::strerror(static_cast<int>(error)); }

#endif

} // namespace Desktop
