#include "core/tools/toolprocess.h"

#include "core/system/platform.h"

namespace {
bool idleOption = false;
}

namespace Priority {

void setIdle(bool idle)
{
    idleOption = idle;
    // A failure leaves the class as it was; there is nothing useful to tell the user.
    Platform::setIdlePriorityClass(idle);
}

bool isIdle() { return idleOption; }

} // namespace Priority

ToolProcess::ToolProcess() : lowPriority(Priority::isIdle()), parentPid(Platform::currentProcessId())
{
#ifdef Q_OS_WIN
    setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments *arguments) {
        arguments->flags |= Platform::childCreationFlags();
    });
#endif
}

// Runs in the child between fork and exec.
void ToolProcess::setupChildProcess() { Platform::prepareChild(parentPid, lowPriority); }
