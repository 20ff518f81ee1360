#pragma once

#include <QObject>

class QSocketNotifier;

// Turns the signals with which a session, a terminal or a service manager asks the program to end (SIGTERM,
// SIGINT, SIGHUP) into a Qt signal on the event loop, where the program can close the way it does when the
// user closes it, instead of dying with a run's output half written. The handler only writes the signal's
// number into a socket pair, the one thing it can safely do; the notifier reads it on the main thread.
//
// One instance at a time holds the handlers (a second one stays inactive); the handlers that were in place
// come back when it goes. A signal ignored when the instance is made (as `nohup` does with SIGHUP) stays
// ignored. Does nothing on Windows, where a window program gets no such signals.
class QuitSignals : public QObject
{
    Q_OBJECT

public:
    explicit QuitSignals(QObject *parent = nullptr);
    ~QuitSignals() override;

    // The handlers are in place.
    bool isActive() const { return notifier != nullptr; }

signals:
    void received(int signalNumber);

private:
    void readPending();

    QSocketNotifier *notifier = nullptr;
    int readEnd = -1;
};
