#include "filelist/probequeue.h"

#include "app/toolprocess.h"
#include "app/tools.h"
#include "filelist/probereport.h"
#include "filelist/wfile.h"

#include <QThread>
#include <algorithm>

ProbeQueue::ProbeQueue(int limit) : maxRunning(std::max(1, limit)) {}

ProbeQueue::~ProbeQueue()
{
    const auto processes = active.keys();
    for (QProcess *process : processes) {
        // Disconnect first: a process destroyed while running reports its end from inside the destructor.
        process->disconnect();
        process->kill();
        process->waitForFinished(5000);
        delete process;
    }
}

int ProbeQueue::defaultLimit() { return std::max(2, QThread::idealThreadCount()); }

void ProbeQueue::enqueue(WFile *row)
{
    queue.push_back(row);
    // A row that goes away before its turn never starts its probe; one that goes while probing ends it.
    connect(row, &QObject::destroyed, this, [this, row] { cancel(row); });
    pump();
}

void ProbeQueue::pump()
{
    // A failure to start can be reported from inside QProcess::start (on Windows); the outer loop then
    // carries on, so a long list of failures never nests.
    if (pumping)
        return;
    pumping = true;
    while (active.size() < maxRunning && !queue.empty()) {
        WFile *row = queue.front();
        queue.pop_front();
        start(row);
    }
    pumping = false;
}

void ProbeQueue::start(WFile *row)
{
    auto *process = new ToolProcess;
    active.insert(process, row);
    peak = std::max(peak, static_cast<int>(active.size()));
    connect(process, &QProcess::errorOccurred, process, [this, process](QProcess::ProcessError error) {
        if (WFile *target = active.value(process))
            target->probeFailed(probeProcessErrorMessage(error));
        // Only a failure to start is never followed by the end report.
        if (error == QProcess::FailedToStart)
            release(process);
    });
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), process,
            [this, process](int exitCode) {
                if (WFile *target = active.value(process)) {
                    const QByteArray output = exitCode == 0 ? process->readAllStandardOutput() : QByteArray();
                    target->probeFinished(exitCode, output);
                }
                release(process);
            });
    process->start(Tools::programPath(QStringLiteral("ffprobe")),
                   {QStringLiteral("-hide_banner"), QStringLiteral("-show_format"),
                    QStringLiteral("-show_streams"), QStringLiteral("-print_format"), QStringLiteral("json"),
                    QStringLiteral("-i"), row->path},
                   QIODevice::ReadWrite);
}

void ProbeQueue::cancel(WFile *row)
{
    const auto waitingAt = std::find(queue.begin(), queue.end(), row);
    if (waitingAt != queue.end()) {
        queue.erase(waitingAt);
        return;
    }
    for (auto it = active.begin(); it != active.end(); ++it) {
        if (it.value() == row) {
            // The place frees up when the killed process has ended.
            it.value() = nullptr;
            it.key()->kill();
            return;
        }
    }
}

void ProbeQueue::release(QProcess *process)
{
    if (active.remove(process) == 0)
        return;
    process->deleteLater();
    pump();
}
