#include "core/session/coalescedwriter.h"

CoalescedWriter::CoalescedWriter(int intervalMs, std::function<void()> write, QObject *parent)
    : QObject(parent), writeState(std::move(write)), interval(intervalMs)
{
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, [this] { flush(); });
}

void CoalescedWriter::changed()
{
    dirty = true;
    // A timer already running keeps its time: restarting it would let a steady stream of changes put the
    // write off for ever.
    if (!timer.isActive())
        timer.start(interval);
}

void CoalescedWriter::soon()
{
    dirty = true;
    if (!timer.isActive() || timer.remainingTime() > 0)
        timer.start(0);
}

void CoalescedWriter::now() { write(); }

void CoalescedWriter::flush()
{
    if (dirty)
        write();
}

void CoalescedWriter::write()
{
    timer.stop();
    dirty = false;
    ++count;
    writeState();
}
