#pragma once

#include <cstdint>
#include <string>

// The calls the window makes into the desktop around it: the console it was started from, the taskbar, the
// processes of a paused run and the computer's power. No Qt in here, so that the Windows half compiles with
// a plain cross compiler on the build machine (scripts/check_windows_units.sh): desktop_windows.cpp and
// desktop_posix.cpp, one for each system, chosen by the build.
namespace Desktop {

// A Windows program built for the window has no console of its own: the console of whoever started it, so
// that --help and --version print there. Elsewhere the terminal is already the program's.
bool attachParentConsole();

// The window's taskbar button (Windows' ITaskbarList3): the state 0 none, 1 normal, 2 paused, 3 error, and
// the progress in thousandths. `window` is the native window's handle. False when the taskbar refused or
// is not there (Explorer not running); elsewhere nothing is done and true is returned.
bool setTaskbarProgress(std::uintptr_t window, int state, int permille);

// Stops a tool's process where it is, or lets it go on: POSIX sends SIGSTOP or SIGCONT to its process
// group (each tool leads one of its own), Windows suspends or resumes its threads (NtSuspendProcess,
// NtResumeProcess). A stopped process can still be killed. False when the process is gone or cannot be
// reached.
bool suspendProcess(long long pid, bool suspend);

// Windows: sleep (SetSuspendState) and switching off (ExitWindowsEx with EWX_POWEROFF), each after taking
// the shutdown privilege. 0 when the system took the request, else its error number. Linux asks logind over
// D-Bus instead (sleep/poweraction); there these return ENOSYS.
long suspendComputer();
long powerOffComputer();
// The system's words for an error number these calls returned.
std::string errorText(long error);

} // namespace Desktop
