#include "sleep/desktopbus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

namespace DesktopBus {

bool updateLauncher(const QString &desktopId, const OutsideProgress &progress)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // Any path will do: listeners match on the interface and the application's address.
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/zorvencoder/LauncherEntry"),
                                                     QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                     QStringLiteral("Update"));
    const bool visible = progress.state != OutsideProgress::State::Hidden;
    QVariantMap properties{{QStringLiteral("progress"), progress.permille / 1000.0},
                           {QStringLiteral("progress-visible"), visible},
                           {QStringLiteral("urgent"), progress.urgent}};
    signal << QStringLiteral("application://%1.desktop").arg(desktopId) << properties;
    return bus.send(signal);
}

bool notify(const QString &desktopId, const QString &title, const QString &body)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // The desktop entry's id names the icon too, as the package installs it.
    const QVariantMap hints{{QStringLiteral("desktop-entry"), desktopId}};
    call << title << quint32(0) << desktopId << title << body << QStringList() << hints << qint32(-1);
    // No answer is needed: the id it would bring is only for replacing the notice.
    call.setAutoStartService(true);
    return bus.send(call);
}

} // namespace DesktopBus
