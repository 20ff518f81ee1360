/*
 * Plays logind on a private dbus-daemon. FakeLoginBus::start() writes a configuration, launches
 * the daemon, reads its address and registers a FakeLogin under logind's name; a failure on the
 * way returns a message. Inhibit then follows `answer`: it grants a pipe's write end, refuses, or
 * stores the call for grantHeld(). The kept read end is the only record of a lock, and each new
 * grant replaces it.
 */
#include "support/fakelogin.h"

#include <QFile>
#include <QStandardPaths>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// The daemon picks a socket name inside the folder put in for %1, so the address is known only
// from what it prints. Owning names must be allowed for start() to register logind's.
const char busConfig[] = "<busconfig>\n"
                         "  <listen>unix:dir=%1</listen>\n"
                         "  <auth>EXTERNAL</auth>\n"
                         "  <policy context=\"default\">\n"
                         "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                         "    <allow eavesdrop=\"true\"/>\n"
                         "    <allow own=\"*\"/>\n"
                         "  </policy>\n"
                         "</busconfig>\n";

} // namespace

bool FakeLogin::lockOpen() const
{
    // With no timeout, poll gives 0 while a write end is open and nothing was written; a hang-up
    // is reported unasked and gives 1. It skips negative descriptors and would give 0 for them
    // too, so readEnd is tested first.
    pollfd fd{readEnd, POLLIN, 0};
    return readEnd >= 0 && poll(&fd, 1, 0) == 0;
}

void FakeLogin::grantHeld() { connection.send(held.createReply(QVariant::fromValue(makeLock()))); }

QDBusUnixFileDescriptor FakeLogin::Inhibit(const QString &what, const QString &who, const QString &why,
                                           const QString &mode, const QDBusMessage &message)
{
    ++calls;
    lastArguments = QStringList{what, who, why, mode};
    if (answer == Answer::Grant)
        return makeLock();
    // Keeps Qt from sending the return value, so the empty descriptor below never reaches the
    // caller as a second reply.
    message.setDelayedReply(true);
    if (answer == Answer::Refuse)
        connection.send(message.createErrorReply(QDBusError::AccessDenied, QStringLiteral("no")));
    else
        held = message;
    return QDBusUnixFileDescriptor();
}

void FakeLogin::power(const QString &call, bool interactive, const QDBusMessage &message)
{
    powerCalls << call + (interactive ? QStringLiteral(" true") : QStringLiteral(" false"));
    // Any other answer, Later included, lets Qt send the empty success reply.
    if (answer == Answer::Refuse) {
        message.setDelayedReply(true);
        connection.send(message.createErrorReply(QDBusError::AccessDenied, QStringLiteral("not allowed")));
    }
}

QDBusUnixFileDescriptor FakeLogin::makeLock()
{
    closeLock();
    int ends[2];
    // Close-on-exec keeps these two descriptors out of programs started meanwhile, where a copy of
    // the write end would hold the lock open.
    if (pipe2(ends, O_CLOEXEC) != 0)
        return QDBusUnixFileDescriptor();
    readEnd = ends[0];
    // The descriptor object keeps a copy of its own.
    const QDBusUnixFileDescriptor lock(ends[1]);
    // Left open, this end would count as a copy of the lock, and lockOpen() would stay true after
    // the holder let go.
    close(ends[1]);
    return lock;
}

void FakeLogin::closeLock()
{
    if (readEnd >= 0)
        close(readEnd);
    readEnd = -1;
}

FakeLoginBus::~FakeLoginBus()
{
    // The fake holds a reference to the connection, which closes only when the last one is gone,
    // so it goes before the disconnect.
    fake.reset();
    if (!connectionName.isEmpty())
        QDBusConnection::disconnectFromBus(connectionName);
    if (daemon.state() != QProcess::NotRunning) {
        daemon.terminate();
        daemon.waitForFinished();
    }
}

QString FakeLoginBus::start()
{
    if (!dir.isValid())
        return QStringLiteral("no temporary folder");
    QFile config(dir.filePath(QStringLiteral("bus.conf")));
    if (!config.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write the bus's configuration");
    config.write(QString::fromLatin1(busConfig).arg(dir.path()).toUtf8());
    config.close();

    const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (program.isEmpty())
        return QStringLiteral("dbus-daemon is needed (Debian package dbus-daemon)");
    // Without forking, the daemon stays the process that QProcess can terminate; its address goes
    // to standard output.
    daemon.start(program, QStringList{QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                                      QStringLiteral("--config-file=") + config.fileName()});
    if (!daemon.waitForStarted())
        return QStringLiteral("dbus-daemon did not start");
    // A read may bring only part of the line, so this waits for a complete one, up to 30 seconds
    // for each piece.
    while (!daemon.canReadLine()) {
        if (!daemon.waitForReadyRead(30000))
            return QString::fromLocal8Bit(daemon.readAllStandardError());
    }
    busAddress = daemon.readLine().trimmed();

    // A name of this bus's own, so that two buses in one test do not share a connection.
    connectionName = QStringLiteral("login ") + dir.path();
    QDBusConnection service = QDBusConnection::connectToBus(QString::fromUtf8(busAddress), connectionName);
    if (!service.isConnected())
        return QStringLiteral("cannot connect to the bus");
    if (!(service.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing))
        return QStringLiteral("the bus does not pass file descriptors");
    fake = std::make_unique<FakeLogin>(service);
    // The object is in place before the name is taken, so whoever finds the name also finds the
    // manager behind it.
    if (!service.registerObject(QStringLiteral("/org/freedesktop/login1"), fake.get(),
                                QDBusConnection::ExportAllSlots) ||
        !service.registerService(QStringLiteral("org.freedesktop.login1")))
        return QStringLiteral("cannot play logind on the bus");
    return QString();
}
