#pragma once

#include <QObject>

class QSocketNotifier;

// Ctrl+Z in a terminal (SIGTSTP) as a Qt signal on the event loop. The tools run in process groups of their
// own, out of the terminal's reach: the program stops them itself before it stops, and lets them go on once
// the shell continues it. The handler only writes into a socket pair; the notifier reads on the main thread.
// One instance at a time holds the handler. Does nothing on Windows, which has no such signal.
class TerminalStop : public QObject
{
    Q_OBJECT

public:
    explicit TerminalStop(QObject *parent = nullptr);
    ~TerminalStop() override;

    bool isActive() const { return notifier != nullptr; }
    // Stops this program as the terminal asked (SIGSTOP, which nothing can catch); returns once the shell
    // has continued it (fg, bg, or a SIGCONT from anyone).
    static void stopHere();

signals:
    void stopRequested();

private:
    QSocketNotifier *notifier = nullptr;
    int readEnd = -1;
};
