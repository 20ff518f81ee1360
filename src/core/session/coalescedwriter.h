#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

// Writes a state that changes often without writing it at every change: changes are gathered and written
// at most once an interval, unless a caller needs the state on disk now or at the next turn of the event
// loop. The cost of writing a long list then stays bounded by time, not by the number of changes.
class CoalescedWriter : public QObject
{
public:
    CoalescedWriter(int intervalMs, std::function<void()> write, QObject *parent = nullptr);

    // Written within the interval; however many changes come meanwhile, they make one write.
    void changed();
    // Written once control returns to the event loop, unless a write comes first.
    void soon();
    // Written before this returns.
    void now();
    // Writes what is waiting, if anything.
    void flush();

    bool isPending() const { return dirty; }
    // How many writes were made: what the tests and the benchmark count.
    int writes() const { return count; }

private:
    void write();

    std::function<void()> writeState;
    QTimer timer;
    int interval;
    bool dirty = false;
    int count = 0;
};
