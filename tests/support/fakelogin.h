#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// Stands in for systemd-logind's manager: each lock it grants is the write end of a pipe whose read end it
// keeps, so the read end hangs up exactly when every copy of the lock is closed, in this process or another.
class FakeLogin : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    enum class Answer
    {
        Grant,
        Refuse,
        Later
    };

    explicit FakeLogin(const QDBusConnection &connection) : connection(connection) {}
    ~FakeLogin() override { closeLock(); }

    Answer answer = Answer::Grant;
    int calls = 0;
    QStringList lastArguments;
    QDBusMessage held;
    // "Suspend" and "PowerOff" as they were asked for, each with its interactive flag ("Suspend false").
    QStringList powerCalls;

    // Open while some copy of the last granted lock is.
    bool lockOpen() const;
    void grantHeld();

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString &what, const QString &who, const QString &why,
                                    const QString &mode, const QDBusMessage &message);
    void Ping() {}
    // Refused like a lock when `answer` is Refuse.
    void Suspend(bool interactive, const QDBusMessage &message)
    {
        power(QStringLiteral("Suspend"), interactive, message);
    }
    void PowerOff(bool interactive, const QDBusMessage &message)
    {
        power(QStringLiteral("PowerOff"), interactive, message);
    }

private:
    void power(const QString &call, bool interactive, const QDBusMessage &message);
    QDBusUnixFileDescriptor makeLock();
    void closeLock();

    QDBusConnection connection;
    int readEnd = -1;
};

// A D-Bus daemon of the test's own, that anyone may use for anything, with a FakeLogin on it: a stand-in for
// the system bus, for this process (DBUS_SYSTEM_BUS_ADDRESS) or for a program the test starts.
class FakeLoginBus
{
public:
    ~FakeLoginBus();

    // Starts the daemon and puts the fake on it; what went wrong, or an empty string.
    QString start();
    const QByteArray &address() const { return busAddress; }
    FakeLogin *login() const { return fake.get(); }

private:
    QTemporaryDir dir;
    QProcess daemon;
    QByteArray busAddress;
    QString connectionName;
    std::unique_ptr<FakeLogin> fake;
};
