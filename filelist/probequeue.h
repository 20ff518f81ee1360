#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <deque>

class QProcess;
class WFile;

// Runs ffprobe for the rows, a few at a time, in the order in which the rows were queued. Each ffprobe
// holds descriptors and tens of megabytes while it runs, so adding hundreds of files at once must not
// start hundreds of them: the rest wait in line and start as places free up.
class ProbeQueue : public QObject
{
public:
    explicit ProbeQueue(int limit = defaultLimit());
    // Kills the probes still running; their rows hear nothing more.
    ~ProbeQueue() override;

    void enqueue(WFile *row);
    // The row is leaving the list: it never starts its probe, or its running probe is killed.
    void cancel(WFile *row);

    // As many as the machine has cores, and at least 2.
    static int defaultLimit();
    int limit() const { return maxRunning; }
    int running() const { return active.size(); }
    int waiting() const { return static_cast<int>(queue.size()); }
    // The most probes that ran at once since the queue was made.
    int peakRunning() const { return peak; }

private:
    void pump();
    void start(WFile *row);
    void release(QProcess *process);

    const int maxRunning;
    int peak = 0;
    bool pumping = false;
    std::deque<WFile *> queue;
    // A running probe and its row; the row is null once the row has gone.
    QHash<QProcess *, WFile *> active;
};
