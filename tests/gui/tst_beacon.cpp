#include "core/filelist/filelist.h"
#include "core/texts.h"

#include "gui/messagedialog.h"
#include "gui/runbeacon.h"
#include "gui/window.h"

#include "support/fakelogin.h"
#include "support/testmain.h"
#include "support/testsupport.h"
#include "support/widgetsupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantMap>

#include <memory>

namespace {

constexpr int patience = 60000;
const QString appId = QStringLiteral("org.zorvencoder.ZorvEncoder");

} // namespace

// Plays the desktop on a session bus of the test's own: it records the launcher's signals and answers
// Notify as a notification server would.
class FakeDesktop : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Update
    {
        QString app;
        QVariantMap properties;
    };
    QList<Update> updates;
    QStringList notices; // "icon|summary|body"

public slots:
    uint Notify(const QString &, uint, const QString &icon, const QString &summary, const QString &body,
                const QStringList &, const QVariantMap &, int)
    {
        notices << icon + QLatin1Char('|') + summary + QLatin1Char('|') + body;
        return uint(notices.size());
    }
    void onUpdate(const QString &app, const QVariantMap &properties) { updates << Update{app, properties}; }
};

// What a run shows outside the window on Linux: the launcher's progress and the notification at its end.
class BeaconTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void launcherAndNotice();
    void noNoticeWhenLooking();

private:
    void runOnce();

    FakeLoginBus bus;
    FakeDesktop desktop;
    QTemporaryDir folder;
    QString clip;
    std::unique_ptr<Window> window;
};

void BeaconTest::initTestCase()
{
    const QString error = bus.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Before anything asks for the session bus: the program's connection is made once.
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address());
    QDBusConnection watcher =
        QDBusConnection::connectToBus(QString::fromUtf8(bus.address()), QStringLiteral("desktop"));
    QVERIFY(watcher.isConnected());
    QVERIFY(watcher.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &desktop,
                                   QDBusConnection::ExportAllSlots));
    QVERIFY(watcher.registerService(QStringLiteral("org.freedesktop.Notifications")));
    QVERIFY(watcher.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                            QStringLiteral("Update"), &desktop, SLOT(onUpdate(QString, QVariantMap))));
    QGuiApplication::setDesktopFileName(appId);
    QVERIFY(folder.isValid());
    clip = folder.filePath(QStringLiteral("clip.mp4"));
    QVERIFY(TestSupport::makeMedia(clip, {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                          QStringLiteral("testsrc=size=160x120:rate=10:duration=3")}));
}

void BeaconTest::init()
{
    TestSupport::useRealTools();
    TestSupport::removeSettings();
    desktop.updates.clear();
    desktop.notices.clear();
}

void BeaconTest::cleanup()
{
    window.reset();
    TestSupport::removeSettings();
}

void BeaconTest::runOnce()
{
    window = std::make_unique<Window>();
    window->setOutputFolder(folder.path());
    QCOMPARE(window->appendFiles({clip}), 1);
    QTRY_VERIFY_WITH_TIMEOUT(TestSupport::fileList(window.get())->at(0).probed, patience);
    TestSupport::startButton(window.get())->click();
    QVERIFY(window->isRunning());
    QTRY_VERIFY_WITH_TIMEOUT(!window->isRunning(), patience);
}

void BeaconTest::launcherAndNotice()
{
    // The window is never the active one here: the user is in another program.
    runOnce();
    QTRY_VERIFY(!desktop.updates.isEmpty() &&
                !desktop.updates.last().properties.value(QStringLiteral("progress-visible")).toBool());
    const FakeDesktop::Update first = desktop.updates.first();
    QCOMPARE(first.app, QStringLiteral("application://org.zorvencoder.ZorvEncoder.desktop"));
    QCOMPARE(first.properties.value(QStringLiteral("progress-visible")).toBool(), true);
    QCOMPARE(first.properties.value(QStringLiteral("progress")).toDouble(), 0.0);
    // The figure only grows while the bar shows.
    double last = 0;
    for (const FakeDesktop::Update &update : qAsConst(desktop.updates)) {
        if (!update.properties.value(QStringLiteral("progress-visible")).toBool())
            break;
        QVERIFY(update.properties.value(QStringLiteral("progress")).toDouble() >= last);
        last = update.properties.value(QStringLiteral("progress")).toDouble();
    }
    // At the end the bar goes and the launcher asks for attention.
    QCOMPARE(desktop.updates.last().properties.value(QStringLiteral("urgent")).toBool(), true);
    QTRY_COMPARE(desktop.notices.size(), 1);
    QCOMPARE(desktop.notices.first(), appId + QStringLiteral("|ZorvEncoder|") + runSummaryText(1, 1, 0));
    // The summary opened without taking the focus.
    auto *summary = window->findChild<MessageDialog *>();
    QVERIFY(summary);
    QVERIFY(summary->testAttribute(Qt::WA_ShowWithoutActivating));
    // Back in the window, the launcher stops asking.
    window->show();
    QApplication::setActiveWindow(window.get());
    QTRY_VERIFY(window->isActiveWindow());
    QTRY_VERIFY(!desktop.updates.last().properties.value(QStringLiteral("urgent")).toBool());
}

void BeaconTest::noNoticeWhenLooking()
{
    window = std::make_unique<Window>();
    window->show();
    QApplication::setActiveWindow(window.get());
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    window->setOutputFolder(folder.path());
    QCOMPARE(window->appendFiles({clip}), 1);
    QTRY_VERIFY_WITH_TIMEOUT(TestSupport::fileList(window.get())->at(0).probed, patience);
    TestSupport::startButton(window.get())->click();
    QTRY_VERIFY_WITH_TIMEOUT(!window->isRunning(), patience);
    QTRY_VERIFY(window->findChild<MessageDialog *>());
    QTRY_VERIFY(!desktop.updates.isEmpty() &&
                !desktop.updates.last().properties.value(QStringLiteral("progress-visible")).toBool());
    QCOMPARE(desktop.updates.last().properties.value(QStringLiteral("urgent")).toBool(), false);
    QVERIFY(!window->findChild<MessageDialog *>()->testAttribute(Qt::WA_ShowWithoutActivating));
    // A round trip on the bus: had a notice been sent, it would have come before this answer.
    QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
    QCoreApplication::processEvents();
    QVERIFY(desktop.notices.isEmpty());
}

ZORV_WIDGET_TEST_MAIN(BeaconTest)
#include "tst_beacon.moc"
