#pragma once

#include <QObject>
#include <QString>

class QDBusPendingCallWatcher;

// Keeps the computer from going to sleep while a run lasts.
//
// On Linux it holds a "sleep" inhibitor lock of systemd-logind, which logind hands out over the system bus
// as a file descriptor and keeps until every copy of it is closed. The lock is asked for without waiting, so
// a slow or missing logind never holds up the program: it is held once logind's reply has come. Without a
// system bus, or when logind refuses, the computer may sleep as before. On Windows it sets the calling
// thread's execution state, so acquire and release belong on one thread (the main one).
class SleepInhibitor : public QObject
{
    Q_OBJECT

public:
    // `reason` is what logind shows to whoever asks why the computer does not sleep.
    explicit SleepInhibitor(const QString &reason, QObject *parent = nullptr);
    ~SleepInhibitor() override;

    // Asks for the lock, unless it is held or already asked for.
    void acquire();
    // Lets the computer sleep again. A lock still on its way is let go of the moment it comes.
    void release();

    bool isHeld() const;
    // Between acquire() and release(), whether or not the lock came.
    bool isWanted() const { return wanted; }
    // A request for the lock has not been answered yet.
    bool isPending() const;

private:
    const QString reason;
    bool wanted = false;
    bool awake = false;
    int lock = -1;
    QDBusPendingCallWatcher *pending = nullptr;
};
