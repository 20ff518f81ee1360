#pragma once

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QStringList>

#include <memory>

class QSocketNotifier;
class ToolProcess;

// One run of a short-lived tool whose standard output is read when it ends, reporting as QProcess does:
// errorOccurred (FailedToStart, after start has returned; Crashed, before finished) and finished. It takes
// the idle option and the guard against outliving the program as ToolProcess does. On Linux it starts the
// tool without forking the program (see Platform::spawnTool), which is what lets thousands of them start from
// a program that keeps growing; elsewhere, and on kernels too old for that, it is a ToolProcess. Its
// standard error is not kept.
class ToolRun : public QObject
{
    Q_OBJECT

public:
    explicit ToolRun(QObject *parent = nullptr);
    // A tool still running is killed and waited for.
    ~ToolRun() override;

    void start(const QString &program, const QStringList &arguments);
    void kill();
    bool isRunning() const;
    // The tool's process id while it runs, else 0.
    qint64 processId() const;
    // Waits for the end, with the signals delivered from inside; false when it has not come in time.
    bool waitForFinished(int milliseconds);
    QByteArray readAllStandardOutput();

signals:
    void errorOccurred(QProcess::ProcessError error);
    void finished(int exitCode, QProcess::ExitStatus status);

private:
    bool spawn(const QString &program, const QStringList &arguments);
    void readOutput();
    void closeOutput();
    void ended();

    const bool lowPriority;
    const long parentPid;
    std::unique_ptr<ToolProcess> process;
    int pid = -1;
    int pidfd = -1;
    int output = -1;
    QSocketNotifier *outputNotifier = nullptr;
    QSocketNotifier *endNotifier = nullptr;
    QByteArray outputBytes;
};
