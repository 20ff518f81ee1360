#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>

class ToolRun;

// Runs ffprobe for the list's entries, a few at a time, in the order in which they were queued. Each ffprobe
// holds descriptors and tens of megabytes while it runs, so adding hundreds of files at once must not start
// hundreds of them: the rest wait in line and start as places free up.
class ProbeQueue : public QObject
{
public:
    // What became of one probe: the process could not run, crashed or ran out of time (the QProcess::
    // ProcessError number), or it ended with this exit code and, for exit code 0, this standard output.
    using FailedHandler = std::function<void(quint64 id, int processError)>;
    using FinishedHandler = std::function<void(quint64 id, int exitCode, const QByteArray &output)>;

    ProbeQueue(FailedHandler failed, FinishedHandler finished, int limit = defaultLimit());
    // Kills the probes still running; nobody hears of them again.
    ~ProbeQueue() override;

    void enqueue(quint64 id, const QString &path);
    // The entry is leaving the list: it never starts its probe, or its running probe is killed.
    void cancel(quint64 id);

    // As many as the machine has cores, and at least 2.
    static int defaultLimit();
    int limit() const { return maxRunning; }
    int running() const { return active.size(); }
    int waiting() const { return static_cast<int>(queue.size()); }
    // The most probes that ran at once since the queue was made.
    int peakRunning() const { return peak; }

    // A probe still running this long after its own start (a stalled network share, a FIFO) is killed, and
    // its entry hears of a time-out, so that it cannot hold its place in the queue for ever.
    static constexpr int defaultTimeoutMs = 60000;
    void setTimeout(int milliseconds) { timeoutMs = milliseconds; }

    // The arguments ffprobe is given for one file.
    static QStringList arguments(const QString &path);

private:
    struct Waiting
    {
        quint64 id;
        QString path;
    };

    void pump();
    void start(const Waiting &item);
    void release(ToolRun *process);

    FailedHandler onFailed;
    FinishedHandler onFinished;
    const int maxRunning;
    int peak = 0;
    int timeoutMs = defaultTimeoutMs;
    bool pumping = false;
    std::deque<Waiting> queue;
    // A running probe and its entry; the entry is 0 once it has left the list.
    QHash<ToolRun *, quint64> active;
};
