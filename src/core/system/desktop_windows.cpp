#include "core/system/desktop.h"

#include <cstdio>
// clang-format off
// First: the headers after it need its types.
#include <windows.h>
#include <powrprof.h>
#include <shobjidl.h>
// clang-format on

namespace Desktop {

bool attachParentConsole()
{
    // Redirected into a file or a pipe, the program has its output already, which the console must not take.
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out && out != INVALID_HANDLE_VALUE && GetFileType(out) != FILE_TYPE_UNKNOWN)
        return true;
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

bool setTaskbarProgress(std::uintptr_t window, int state, int permille)
{
    // Made once, on the thread that owns the window, and kept: the taskbar keeps no state for a list that
    // is released.
    static ITaskbarList3 *taskbar = [] {
        ITaskbarList3 *made = nullptr;
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                    reinterpret_cast<void **>(&made))))
            return static_cast<ITaskbarList3 *>(nullptr);
        if (FAILED(made->HrInit())) {
            made->Release();
            return static_cast<ITaskbarList3 *>(nullptr);
        }
        return made;
    }();
    if (!taskbar)
        return false;
    const HWND handle = reinterpret_cast<HWND>(window);
    static const TBPFLAG flags[] = {TBPF_NOPROGRESS, TBPF_NORMAL, TBPF_PAUSED, TBPF_ERROR};
    const TBPFLAG flag = flags[state >= 0 && state < 4 ? state : 0];
    if (FAILED(taskbar->SetProgressState(handle, flag)))
        return false;
    return flag == TBPF_NOPROGRESS ||
           SUCCEEDED(taskbar->SetProgressValue(handle, static_cast<ULONGLONG>(permille), 1000));
}

bool suspendProcess(long long pid, bool suspend)
{
    // The calls Task Manager's suspend uses: documented nowhere but stable since Windows XP.
    using Call = LONG(NTAPI *)(HANDLE);
    static const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (!ntdll)
        return false;
    const auto call = reinterpret_cast<Call>(
        reinterpret_cast<void *>(GetProcAddress(ntdll, suspend ? "NtSuspendProcess" : "NtResumeProcess")));
    if (!call)
        return false;
    const HANDLE process = OpenProcess(PROCESS_SUSPEND_RESUME, FALSE, static_cast<DWORD>(pid));
    if (!process)
        return false;
    const bool done = call(process) >= 0;
    CloseHandle(process);
    return done;
}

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

} // namespace Desktop
