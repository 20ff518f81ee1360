/*
 * Drives a SleepInhibitor against a FakeLogin on a private bus and compares what the inhibitor
 * says of itself with what the fake saw. The bus is started once, and the fake's answer, call
 * count and last arguments are reset before each test function and data row. The fake runs in this
 * same thread, so calls and replies move only while the event loop turns: hence the QTRY macros
 * and roundTrip() instead of plain checks.
 */
#include "sleep/sleepinhibitor.h"

#include "support/fakelogin.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QProcess>
#include <QTest>

#include <memory>

namespace {

const QString loginService = QStringLiteral("org.freedesktop.login1");
const QString loginPath = QStringLiteral("/org/freedesktop/login1");
const QString loginInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString reason = QStringLiteral("Encoding talk.mp4");

} // namespace

class SleepInhibitorTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void asksLogindForASleepLock();
    void heldUntilLetGo_data();
    void heldUntilLetGo();
    void refused();
    void releasedBeforeTheReply();
    void askedOncePerRun();

private:
    bool roundTrip();

    FakeLoginBus bus;
    // Owned by `bus`, and set only once initTestCase() has started it.
    FakeLogin *login = nullptr;
};

void SleepInhibitorTest::initTestCase()
{
    const QString error = bus.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    login = bus.login();
    // The inhibitor takes the system bus from here, the first time anything asks for it.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address());
    QVERIFY(QDBusConnection::systemBus().isConnected());
}

void SleepInhibitorTest::init()
{
    login->answer = FakeLogin::Answer::Grant;
    login->calls = 0;
    login->lastArguments.clear();
}

// After a message has gone to the fake and back, no earlier message is still on its way with a copy of a
// lock: the bus delivers each connection's messages in order.
bool SleepInhibitorTest::roundTrip()
{
    // Asynchronous because the fake answers from this thread's event loop: a blocking call would
    // keep it from ever replying.
    const QDBusPendingCall call = QDBusConnection::systemBus().asyncCall(
        QDBusMessage::createMethodCall(loginService, loginPath, loginInterface, QStringLiteral("Ping")));
    return QTest::qWaitFor([&] { return call.isFinished(); }, 30000) && !call.isError();
}

void SleepInhibitorTest::asksLogindForASleepLock()
{
    SleepInhibitor inhibitor(reason);
    inhibitor.acquire();
    QTRY_VERIFY(inhibitor.isHeld());
    QCOMPARE(login->calls, 1);
    // logind's order is what, who, why, mode. A "block" lock holds sleep off until it is closed,
    // where "delay" would only postpone it for a short time.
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
    // Without this, a copy still travelling in the reply could make lockOpen() true by itself,
    // whether or not the inhibitor holds one.
    QVERIFY(roundTrip());
    QVERIFY(login->lockOpen());

    QProcess tool;
    if (toolRunning) {
        // Sleeps far longer than QTRY_VERIFY waits, so an inherited copy of the lock would fail
        // the check below instead of vanishing in time.
        tool.start(QStringLiteral("sleep"), QStringList{QStringLiteral("1000")});
        QVERIFY(tool.waitForStarted());
    }
    if (destroy) {
        inhibitor.reset();
    } else {
        inhibitor->release();
        QVERIFY(!inhibitor->isHeld());
    }
    QTRY_VERIFY(!login->lockOpen());
    if (toolRunning) {
        // Shows that the lock closed while the tool was alive, not because the tool had ended.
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
    QVERIFY(inhibitor.isPending());
    // isHeld() is also false before the answer, so the end of the pending state has to come first
    // for the last check to mean anything.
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
    // grantHeld() replies to the message the fake stored, so the call must have arrived first.
    QTRY_COMPARE(login->calls, 1);
    inhibitor.release();
    QVERIFY(inhibitor.isPending());

    login->grantHeld();
    QTRY_VERIFY(!inhibitor.isPending());
    QVERIFY(!inhibitor.isHeld());
    QTRY_VERIFY(!login->lockOpen());
}

void SleepInhibitorTest::askedOncePerRun()
{
    SleepInhibitor inhibitor(reason);
    inhibitor.acquire();
    inhibitor.acquire();
    QTRY_VERIFY(inhibitor.isHeld());
    inhibitor.acquire();
    // A second request would have gone out ahead of this Ping on the same connection, so it would
    // be counted by now.
    QVERIFY(roundTrip());
    QCOMPARE(login->calls, 1);

    inhibitor.release();
    QTRY_VERIFY(!login->lockOpen());
    inhibitor.acquire();
    QTRY_VERIFY(inhibitor.isHeld());
    QCOMPARE(login->calls, 2);
    QVERIFY(roundTrip());
    QVERIFY(login->lockOpen());
}

QTEST_GUILESS_MAIN(SleepInhibitorTest)
#include "tst_sleepinhibitor.moc"
