#pragma once

#include <QProcess>

// The idle option. On Windows the whole program moves to the idle priority class and the tools inherit it.
// Elsewhere an unprivileged process could never raise its own priority again, so the program keeps its
// own and only the tools started while the option is on run at the lowest scheduling priority.
namespace Priority {
void setIdle(bool idle);
bool isIdle();
} // namespace Priority

// A process for ffprobe or ffmpeg that takes the idle option as it stands when the process is created, and
// that does not outlive the program (with Platform::startUp() called in main on Windows). On Linux the tool
// dies with the thread that started it, so tools are started from the main thread.
class ToolProcess : public QProcess
{
public:
    ToolProcess();

protected:
    void setupChildProcess() override;

private:
    const bool lowPriority;
    const long parentPid;
};
