#include "core/filelist/probequeue.h"

#include "core/tools/toolrun.h"
#include "core/tools/tools.h"

#include <QThread>
#include <QTimer>

#include <algorithm>

ProbeQueue::ProbeQueue(FailedHandler failed, FinishedHandler finished, int limit)
    : onFailed(std::move(failed)), onFinished(std::move(finished)), maxRunning(std::max(1, limit))
{}

ProbeQueue::~ProbeQueue()
{
    const auto processes = active.keys();
    for (ToolRun *process : processes) {
        // Disconnect first: a process destroyed while running reports its end from inside the destructor.
        process->disconnect();
        process->kill();
        process->waitForFinished(5000);
        delete process;
    }
}

int ProbeQueue::defaultLimit() { return std::max(2, QThread::idealThreadCount()); }

QStringList ProbeQueue::arguments(const QString &path)
{
    return {QStringLiteral("-hide_banner"),
            QStringLiteral("-show_format"),
            QStringLiteral("-show_streams"),
            QStringLiteral("-print_format"),
            QStringLiteral("json"),
            QStringLiteral("-i"),
            path};
}

void ProbeQueue::enqueue(quint64 id, const QString &path)
{
    queue.push_back({id, path});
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
        const Waiting item = queue.front();
        queue.pop_front();
        start(item);
    }
    pumping = false;
}

void ProbeQueue::start(const Waiting &item)
{
    auto *process = new ToolRun;
    active.insert(process, item.id);
    peak = std::max(peak, static_cast<int>(active.size()));
    connect(process, &ToolRun::errorOccurred, process, [this, process](QProcess::ProcessError error) {
        if (const quint64 id = active.value(process))
            onFailed(id, error);
        // Only a failure to start is never followed by the end report.
        if (error == QProcess::FailedToStart)
            release(process);
    });
    connect(process, &ToolRun::finished, process, [this, process](int exitCode) {
        if (const quint64 id = active.value(process)) {
            // The report is read once the entry is known to care; a failed probe's output is noise.
            active[process] = 0;
            const QByteArray output = exitCode == 0 ? process->readAllStandardOutput() : QByteArray();
            onFinished(id, exitCode, output);
        }
        release(process);
    });
    auto *deadline = new QTimer(process);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, process, [this, process] {
        const quint64 id = active.value(process);
        if (!id)
            return;
        // The entry hears of this end only; the place frees up when the killed process has ended.
        active[process] = 0;
        onFailed(id, QProcess::Timedout);
        process->kill();
    });
    deadline->start(timeoutMs);
    process->start(Tools::programPath(QStringLiteral("ffprobe")), arguments(item.path));
}

void ProbeQueue::cancel(quint64 id)
{
    const auto waitingAt =
        std::find_if(queue.begin(), queue.end(), [id](const Waiting &item) { return item.id == id; });
    if (waitingAt != queue.end()) {
        queue.erase(waitingAt);
        return;
    }
    for (auto it = active.begin(); it != active.end(); ++it) {
        if (it.value() == id) {
            // The place frees up when the killed process has ended.
            it.value() = 0;
            it.key()->kill();
            return;
        }
    }
}

void ProbeQueue::release(ToolRun *process)
{
    if (active.remove(process) == 0)
        return;
    process->deleteLater();
    pump();
}
