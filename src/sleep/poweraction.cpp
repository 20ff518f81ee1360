/*
 * Passes a sleep or power-off request to the system and reports the outcome by one signal per
 * request. The Windows branch has its result at once and defers the signal; the other sends a
 * D-Bus call and signals when the reply comes. Both need a running event loop to deliver the
 * answer.
 */
#include "sleep/poweraction.h"

#ifdef Q_OS_WIN
#include "core/system/desktop.h"

#include <QTimer>
#else
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#endif

PowerAction::PowerAction(QObject *parent) : QObject(parent) {}

#ifdef Q_OS_WIN

void PowerAction::request(Kind kind)
{
    const long error = kind == Kind::Sleep ? Desktop::suspendComputer() : Desktop::powerOffComputer();
    // Told after returning, as on Linux, so that a caller connects nothing too late.
    QTimer::singleShot(0, this, [this, error] {
        if (error == 0)
            emit accepted();
        else
            emit failed(QString::fromStdString(Desktop::errorText(error)));
    });
}

#else

void PowerAction::request(Kind kind)
{
    const QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        const QString reason = bus.lastError().message();
        // Queued, so that this failure too arrives only after request() has returned.
        QMetaObject::invokeMethod(
            this, [this, reason] { emit failed(reason); }, Qt::QueuedConnection);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"),
        kind == Kind::Sleep ? QStringLiteral("Suspend") : QStringLiteral("PowerOff"));
    call << false;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *done) {
        // The watcher is still emitting finished here, so it may only be deleted later.
        done->deleteLater();
        // The reply carries no values; only whether it is an error matters.
        const QDBusPendingReply<> reply = *done;
        if (reply.isError())
            emit failed(reply.error().message());
        else
            emit accepted();
    });
}

#endif
