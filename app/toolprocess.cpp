#include "app/toolprocess.h"

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <sys/resource.h>
#endif

namespace {
bool idleOption = false;
}

namespace Priority {

void setIdle(bool idle)
{
    idleOption = idle;
#ifdef Q_OS_WIN
    // A failure leaves the class as it was; there is nothing useful to tell the user.
    SetPriorityClass(GetCurrentProcess(), idle ? IDLE_PRIORITY_CLASS : NORMAL_PRIORITY_CLASS);
#endif
}

bool isIdle() { return idleOption; }

} // namespace Priority

ToolProcess::ToolProcess() : lowPriority(Priority::isIdle()) {}

void ToolProcess::setupChildProcess()
{
#ifndef Q_OS_WIN
    // Runs in the child between fork and exec; only async-signal-safe calls belong here.
    if (lowPriority)
        setpriority(PRIO_PROCESS, 0, 19);
#endif
}
