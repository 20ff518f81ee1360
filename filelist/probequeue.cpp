#include "filelist/probequeue.h"

#include "app/toolprocess.h"
#include "app/tools.h"
#include "filelist/probereport.h"
#include "filelist/wfile.h"

#include <QThread>
#include <algorithm>
#include <memory>

ProbeQueue::ProbeQueue(int limit) : maxRunning(std::max(1, limit))
{
    flushTimer.setSingleShot(true);
    connect(&flushTimer, &QTimer::timeout, this, [this] { flush(); });
}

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

int ProbeQueue::defaultLimit()
{
    return std::max(2, QThread::idealThreadCount());
}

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
    // A crash reports an error and then the end: the row gets both in one batch, in that order.
    auto error = std::make_shared<QString>();
    connect(process, &QProcess::errorOccurred, process, [this, process, error](QProcess::ProcessError kind) {
        *error = probeProcessErrorMessage(kind);
        // Only a failure to start is never followed by the end report.
        if (kind != QProcess::FailedToStart)
            return;
        if (WFile *target = active.value(process))
            deliver(target, [message = *error](WFile *row) { row->probeFailed(message); });
        release(process);
    });
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), process,
            [this, process, error](int exitCode) {
                if (WFile *target = active.value(process)) {
                    const QByteArray output = exitCode == 0 ? process->readAllStandardOutput() : QByteArray();
                    deliver(target, [message = *error, exitCode, output](WFile *row) {
                        if (!message.isEmpty())
                            row->probeFailed(message);
                        row->probeFinished(exitCode, output);
                    });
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
    pending.erase(std::remove_if(pending.begin(), pending.end(),
                                 [row](const auto &entry) { return entry.first == row; }),
                  pending.end());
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

void ProbeQueue::deliver(WFile *row, std::function<void(WFile *)> report)
{
    pending.emplace_back(row, std::move(report));
    if (flushTimer.isActive())
        return;
    const qint64 quiet = sinceFlush.isValid() ? sinceFlush.elapsed() : flushInterval;
    if (quiet >= flushInterval)
        flush();
    else
        flushTimer.start(static_cast<int>(flushInterval - quiet));
}

void ProbeQueue::flush()
{
    flushTimer.stop();
    sinceFlush.start();
    // A row's report can start the run's next job; anything that arrives meanwhile waits for the next batch.
    const auto batch = std::move(pending);
    pending.clear();
    for (const auto &entry : batch) {
        if (entry.first)
            entry.second(entry.first);
    }
}
