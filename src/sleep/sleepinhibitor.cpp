/*
 * Holds off system sleep between acquire and release, through a platform call on Windows and a
 * logind file descriptor elsewhere. The descriptor arrives asynchronously, so the wish, the open
 * request and the held lock are tracked separately, and the reply handler checks the wish before
 * keeping anything.
 */
#include "sleep/sleepinhibitor.h"

#ifdef Q_OS_WIN
#include "core/system/platform.h"
#else
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>

#include <fcntl.h>
#include <unistd.h>
#endif

SleepInhibitor::SleepInhibitor(const QString &reason, QObject *parent) : QObject(parent), reason(reason) {}

SleepInhibitor::~SleepInhibitor() { release(); }

#ifdef Q_OS_WIN

void SleepInhibitor::acquire()
{
    wanted = true;
    if (!awake)
        awake = Platform::keepSystemAwake(true);
}

void SleepInhibitor::release()
{
    wanted = false;
    if (awake)
        Platform::keepSystemAwake(false);
    awake = false;
}

bool SleepInhibitor::isHeld() const { return awake; }

#else

void SleepInhibitor::acquire()
{
    wanted = true;
    // After a release() during an open request, a new acquire() sends no second one: setting
    // wanted again lets the first reply be kept.
    if (lock >= 0 || pending)
        return;
    const QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("ZorvEncoder") << reason << QStringLiteral("block");
    pending = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *watcher) {
        watcher->deleteLater();
        pending = nullptr;
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *watcher;
        // A lock that is not kept is let go of when the reply, which holds the only other copy, goes.
        if (!wanted || !reply.isValid() || !reply.value().isValid())
            return;
        // Close-on-exec, or every tool started during the run would keep the computer awake after it.
        lock = fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
    });
}

void SleepInhibitor::release()
{
    wanted = false;
    if (lock >= 0)
        close(lock);
    // Back to -1, so that a second release(), such as the destructor's, does not close a
    // descriptor number reused elsewhere.
    lock = -1;
}

bool SleepInhibitor::isHeld() const { return lock >= 0; }

#endif

bool SleepInhibitor::isPending() const { return pending != nullptr; }
