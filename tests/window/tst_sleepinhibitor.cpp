/*
 * Tests SleepInhibitor over real D-Bus traffic, with a private bus daemon and a fake login manager
 * in place of the system's. The process holds two connections to that bus: the shared system bus,
 * which the inhibitor uses, and one named "login", on which the fake answers. Each test chooses
 * the fake's answer, drives the inhibitor, and checks its state along with the pipe behind the
 * granted lock. Both ends run on this thread, so requests and replies move only while a test lets
 * the event loop run.
 */
#include "window/sleepinhibitor.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusUnixFileDescriptor>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <unistd.h>

namespace {

// The fake registers under these names, and roundTrip calls it by them.
const QString loginService = QStringLiteral("org.freedesktop.login1");
const QString loginPath = QStringLiteral("/org/freedesktop/login1");
const QString loginInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString reason = QStringLiteral("Encoding talk.mp4");

// A bus that anyone may use for anything, and that starts no services of its own.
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

// Stands in for systemd-logind's manager: each lock it grants is the write end of a pipe whose read end it
// keeps, so the read end hangs up exactly when every copy of the lock is closed.
class FakeLogin : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    enum class Answer
    {
        Grant,
        Refuse,
        // Keeps the request in `held` until grantHeld answers it.
        Later
    };

    explicit FakeLogin(const QDBusConnection &connection) : connection(connection) {}
    ~FakeLogin() override { closeLock(); }

    Answer answer = Answer::Grant;
    int calls = 0;
    QStringList lastArguments;
    QDBusMessage held;

    // Open while some copy of the last granted lock is.
    bool lockOpen() const
    {
        // With a timeout of 0, poll returns 0 while a write end is open and nothing has been
        // written. Once the last write end closes it reports a hang-up, which needs no asking for,
        // and returns 1. With no pipe at all the lock counts as closed.
        pollfd fd{readEnd, POLLIN, 0};
        return readEnd >= 0 && poll(&fd, 1, 0) == 0;
    }

    // Needs a request kept earlier under Answer::Later; the pipe is made only now, when the lock
    // is granted.
    void grantHeld() { connection.send(held.createReply(QVariant::fromValue(makeLock()))); }

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString &what, const QString &who, const QString &why,
                                    const QString &mode, const QDBusMessage &message)
    {
        ++calls;
        lastArguments = QStringList{what, who, why, mode};
        if (answer == Answer::Grant)
            return makeLock();
        // Tells Qt not to send this slot's return value as the reply. The empty descriptor
        // returned below is therefore never delivered; the caller gets the error sent here or the
        // later grant.
        message.setDelayedReply(true);
        if (answer == Answer::Refuse)
            connection.send(message.createErrorReply(QDBusError::AccessDenied, QStringLiteral("no")));
        else
            held = message;
        return QDBusUnixFileDescriptor();
    }

    // Does nothing, because roundTrip needs just the reply.
    void Ping() {}

private:
    QDBusUnixFileDescriptor makeLock()
    {
        // Drops the previous pipe, so lockOpen speaks of the newest lock alone.
        closeLock();
        int ends[2];
        // O_CLOEXEC keeps these descriptors out of programs the tests start, so the fake's own
        // ends cannot blur the check made while a tool runs.
        if (pipe2(ends, O_CLOEXEC) != 0)
            return QDBusUnixFileDescriptor();
        readEnd = ends[0];
        // The descriptor object keeps a copy of its own.
        const QDBusUnixFileDescriptor lock(ends[1]);
        // Left open, this end would keep the pipe from ever hanging up, and lockOpen would stay
        // true after every release.
        close(ends[1]);
        return lock;
    }

    void closeLock()
    {
        if (readEnd >= 0)
            close(readEnd);
        // Marks that there is no pipe, so a second call does not close a descriptor number that
        // may by then belong to something else.
        readEnd = -1;
    }

    QDBusConnection connection;
    int readEnd = -1;
};

// One daemon and one fake serve all the tests; init resets the fake's answer and records before
// each.
class SleepInhibitorTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void asksLogindForASleepLock();
    void heldUntilLetGo_data();
    void heldUntilLetGo();
    void refused();
    void releasedBeforeTheReply();
    void askedOncePerRun();

private:
    bool roundTrip();

    // Holds the bus's configuration and socket. Declared before the daemon, so it is destroyed
    // after it.
    QTemporaryDir dir;
    QProcess daemon;
    std::unique_ptr<FakeLogin> login;
};

void SleepInhibitorTest::initTestCase()
{
    QVERIFY(dir.isValid());
    QFile config(dir.filePath(QStringLiteral("bus.conf")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    // Puts the temporary folder in place of %1, so the daemon makes its socket there.
    config.write(QString::fromLatin1(busConfig).arg(dir.path()).toUtf8());
    config.close();

    const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    QVERIFY2(!program.isEmpty(), "dbus-daemon is needed (Debian package dbus-daemon)");
    // Without forking, the daemon stays this QProcess's child and can be terminated at the end. It
    // prints its address to standard output, descriptor 1, where it is read below.
    daemon.start(program, QStringList{QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                                      QStringLiteral("--config-file=") + config.fileName()});
    QVERIFY(daemon.waitForStarted());
    // One read may bring only part of the line, so this waits until a whole one is there, up to 30
    // seconds for each piece.
    while (!daemon.canReadLine())
        QVERIFY2(daemon.waitForReadyRead(30000), daemon.readAllStandardError().constData());
    const QByteArray address = daemon.readLine().trimmed();

    // The inhibitor takes the system bus from here, the first time anything asks for it.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", address);
    // Qt opens the shared system bus connection once and keeps it, so the address has to be set
    // before this first use.
    QVERIFY(QDBusConnection::systemBus().isConnected());
    QDBusConnection service =
        QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("login"));
    QVERIFY(service.isConnected());
    // Locks travel as file descriptors, so without this capability no grant could arrive.
    QVERIFY(service.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing);
    login = std::make_unique<FakeLogin>(service);
    // The object is registered before the name, so whoever finds the service also finds its
    // methods.
    QVERIFY(service.registerObject(loginPath, login.get(), QDBusConnection::ExportAllSlots));
    QVERIFY(service.registerService(loginService));
}

void SleepInhibitorTest::init()
{
    login->answer = FakeLogin::Answer::Grant;
    login->calls = 0;
    login->lastArguments.clear();
}

void SleepInhibitorTest::cleanupTestCase()
{
    // The fake goes first, while its connection and the daemon still exist.
    login.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("login"));
    daemon.terminate();
    daemon.waitForFinished();
}

// After a message has gone to the fake and back, no earlier message is still on its way with a copy of a
// lock: the bus delivers each connection's messages in order.
bool SleepInhibitorTest::roundTrip()
{
    // The call must not block: the fake answers on this same thread, and qWaitFor runs the event
    // loop that lets it.
    const QDBusPendingCall call = QDBusConnection::systemBus().asyncCall(
        QDBusMessage::createMethodCall(loginService, loginPath, loginInterface, QStringLiteral("Ping")));
    return QTest::qWaitFor([&] { return call.isFinished(); }, 30000) && !call.isError();
}

void SleepInhibitorTest::asksLogindForASleepLock()
{
    SleepInhibitor inhibitor(reason);
    inhibitor.acquire();
    // acquire() only sends the request; the lock arrives once the event loop has carried it to the
    // fake and back.
    QTRY_VERIFY(inhibitor.isHeld());
    QCOMPARE(login->calls, 1);
    QCOMPARE(login->lastArguments, (QStringList{QStringLiteral("sleep"), QStringLiteral("ZorvEncoder"),
                                                reason, QStringLiteral("block")}));
}

void SleepInhibitorTest::heldUntilLetGo_data()
{
    QTest::addColumn<bool>("destroy");
    QTest::addColumn<bool>("toolRunning");

    QTest::newRow("released") << false << false;
    QTest::newRow("destroyed") << true << false;
    // A tool started during the run must not carry a copy of the lock past it.
    QTest::newRow("released while a tool runs") << false << true;
}

void SleepInhibitorTest::heldUntilLetGo()
{
    QFETCH(bool, destroy);
    QFETCH(bool, toolRunning);

    auto inhibitor = std::make_unique<SleepInhibitor>(reason);
    inhibitor->acquire();
    QTRY_VERIFY(inhibitor->isHeld());
    // Afterwards no message still carries a copy of the lock, so an open pipe means that the
    // inhibitor itself holds one.
    QVERIFY(roundTrip());
    QVERIFY(login->lockOpen());

    QProcess tool;
    if (toolRunning) {
        // Started while the lock is held, and long enough to outlast the checks below.
        tool.start(QStringLiteral("sleep"), QStringList{QStringLiteral("1000")});
        QVERIFY(tool.waitForStarted());
    }
    if (destroy) {
        inhibitor.reset();
    } else {
        inhibitor->release();
        // Letting go shows at once, without waiting for the bus.
        QVERIFY(!inhibitor->isHeld());
    }
    QTRY_VERIFY(!login->lockOpen());
    if (toolRunning) {
        // Shows that the pipe hung up while the tool was still alive, and not because its exit
        // closed an inherited copy.
        QCOMPARE(tool.state(), QProcess::Running);
        tool.kill();
        QVERIFY(tool.waitForFinished());
    }
}

void SleepInhibitorTest::refused()
{
    login->answer = FakeLogin::Answer::Refuse;
    SleepInhibitor inhibitor(reason);
    inhibitor.acquire();
    // Still pending for certain, because the event loop has not run since acquire(). A refusal has
    // to end the waiting without a lock being held.
    QVERIFY(inhibitor.isPending());
    QTRY_VERIFY(!inhibitor.isPending());
    QCOMPARE(login->calls, 1);
    QVERIFY(!inhibitor.isHeld());
}

// A run that ends before logind answers must not leave the computer awake once the answer comes.
void SleepInhibitorTest::releasedBeforeTheReply()
{
    login->answer = FakeLogin::Answer::Later;
    SleepInhibitor inhibitor(reason);
    inhibitor.acquire();
    // The fake counts and stores the request in one slot call, so once the count is 1 there is a
    // request for grantHeld to answer.
    QTRY_COMPARE(login->calls, 1);
    inhibitor.release();
    // Releasing does not end the wait for a reply already asked for.
    QVERIFY(inhibitor.isPending());

    login->grantHeld();
    QTRY_VERIFY(!inhibitor.isPending());
    QVERIFY(!inhibitor.isHeld());
    // grantHeld made a pipe, so a closed lock here means that the inhibitor let go of the
    // descriptor it received.
    QTRY_VERIFY(!login->lockOpen());
}

void SleepInhibitorTest::askedOncePerRun()
{
    SleepInhibitor inhibitor(reason);
    inhibitor.acquire();
    // Repeated while the first request is pending, and below again while the lock is held; neither
    // may send another.
    inhibitor.acquire();
    QTRY_VERIFY(inhibitor.isHeld());
    inhibitor.acquire();
    // A surplus request would reach the fake before this Ping, so it would already be in the count
    // checked next.
    QVERIFY(roundTrip());
    QCOMPARE(login->calls, 1);

    inhibitor.release();
    // Waits for the first lock to close, so that the open lock checked at the end can only be the
    // second one.
    QTRY_VERIFY(!login->lockOpen());
    inhibitor.acquire();
    QTRY_VERIFY(inhibitor.isHeld());
    // After a release the next acquire() asks anew, which makes two requests in all.
    QCOMPARE(login->calls, 2);
    QVERIFY(roundTrip());
    QVERIFY(login->lockOpen());
}

// Runs the tests with a QCoreApplication: D-Bus and the waits need an event loop but no display.
QTEST_GUILESS_MAIN(SleepInhibitorTest)
#include "tst_sleepinhibitor.moc"
