#include "core/system/desktop.h"

#include <cerrno>
#include <csignal>
#include <cstring>

namespace Desktop {

bool attachParentConsole() { return true; }

bool setTaskbarProgress(std::uintptr_t, int, int) { return true; }

bool suspendProcess(long long pid, bool suspend)
{
    if (pid <= 0)
        return false;
    const int signal = suspend ? SIGSTOP : SIGCONT;
    // The group catches whatever the tool itself started; a tool not yet in its group (the moment between
    // fork and setpgid) is reached alone.
    return ::kill(-static_cast<pid_t>(pid), signal) == 0 || ::kill(static_cast<pid_t>(pid), signal) == 0;
}

long suspendComputer() { return ENOSYS; }

long powerOffComputer() { return ENOSYS; }

std::string errorText(long error) { return std::strerror(static_cast<int>(error)); }

} // namespace Desktop
