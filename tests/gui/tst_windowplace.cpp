#include "core/settings/settingskeys.h"
#include "core/settings/settingsstore.h"

#include "gui/window.h"
#include "gui/windowplace.h"

#include "support/testmain.h"
#include "support/testsupport.h"

#include <QScreen>
#include <QTest>

Q_DECLARE_METATYPE(WindowPlace)
Q_DECLARE_METATYPE(std::optional<WindowPlace>)

namespace {

const QSize frame(16, 40);
const QSize least(800, 570);
// A 1920×1080 screen with a 40 px panel at its bottom, and a 1366×768 one to its right.
const QRect wide(0, 0, 1920, 1040);
const QRect laptop(1920, 0, 1366, 728);

} // namespace

// Where the window opens and how small it may get.
class WindowPlaceTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void text_data();
    void text();
    void onScreens_data();
    void onScreens();
    void minimum_data();
    void minimum();
    void savedAndRestored();
    void offScreenIgnored();
};

void WindowPlaceTest::init() { TestSupport::removeSettings(); }
void WindowPlaceTest::cleanup() { TestSupport::removeSettings(); }

void WindowPlaceTest::text_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<WindowPlace>>("place");
    QTest::newRow("normal") << "10,20,900,600" << std::optional<WindowPlace>({{10, 20}, {900, 600}, false});
    QTest::newRow("maximized") << "-5,0,900,600,maximized"
                               << std::optional<WindowPlace>({{-5, 0}, {900, 600}, true});
    QTest::newRow("empty") << "" << std::optional<WindowPlace>();
    QTest::newRow("three numbers") << "10,20,900" << std::optional<WindowPlace>();
    QTest::newRow("not a number") << "10,x,900,600" << std::optional<WindowPlace>();
    QTest::newRow("no width") << "10,20,0,600" << std::optional<WindowPlace>();
    QTest::newRow("unknown word") << "10,20,900,600,minimized" << std::optional<WindowPlace>();
    // What QSettings makes of a QByteArray or a QRect, from another program's hand.
    QTest::newRow("other format") << "@Rect(10 20 900 600)" << std::optional<WindowPlace>();
}

void WindowPlaceTest::text()
{
    QFETCH(QString, text);
    QFETCH(std::optional<WindowPlace>, place);
    QCOMPARE(windowPlaceFrom(text), place);
    if (place)
        QCOMPARE(windowPlaceText(*place), text);
}

void WindowPlaceTest::onScreens_data()
{
    QTest::addColumn<WindowPlace>("saved");
    QTest::addColumn<QList<QRect>>("screens");
    QTest::addColumn<std::optional<WindowPlace>>("placed");
    const QList<QRect> both{wide, laptop};
    QTest::newRow("within") << WindowPlace{{100, 50}, {900, 600}, false} << both
                            << std::optional<WindowPlace>({{100, 50}, {900, 600}, false});
    QTest::newRow("on the second screen") << WindowPlace{{2000, 10}, {900, 600}, true} << both
                                          << std::optional<WindowPlace>({{2000, 10}, {900, 600}, true});
    QTest::newRow("second screen unplugged")
        << WindowPlace{{2000, 10}, {900, 600}, false} << QList<QRect>{wide} << std::optional<WindowPlace>();
    // Mostly on the laptop, a little over the edge: moved in whole.
    QTest::newRow("over the right edge")
        << WindowPlace{{2600, 100}, {900, 600}, false} << both
        << std::optional<WindowPlace>({{3286 - 916, 728 - 640}, {900, 600}, false});
    // Its top edge above every screen: nothing to take hold of it by.
    QTest::newRow("title bar above") << WindowPlace{{100, -100}, {900, 600}, false} << both
                                     << std::optional<WindowPlace>();
    QTest::newRow("less than half on")
        << WindowPlace{{1500, 100}, {900, 600}, false} << QList<QRect>{wide} << std::optional<WindowPlace>();
    // Saved on the large screen at full height, the laptop now the only one: shrunk to it, not below the
    // least size.
    QTest::newRow("screen became smaller")
        << WindowPlace{{0, 0}, {1400, 1000}, false} << QList<QRect>{QRect(0, 0, 1366, 728)}
        << std::optional<WindowPlace>({{0, 0}, {1350, 688}, false});
    QTest::newRow("no screens") << WindowPlace{{0, 0}, {900, 600}, false} << QList<QRect>()
                                << std::optional<WindowPlace>();
}

void WindowPlaceTest::onScreens()
{
    QFETCH(WindowPlace, saved);
    QFETCH(QList<QRect>, screens);
    QFETCH(std::optional<WindowPlace>, placed);
    QCOMPARE(placeOnScreens(saved, screens, frame, QSize(400, 300)), placed);
}

void WindowPlaceTest::minimum_data()
{
    QTest::addColumn<QSize>("available");
    QTest::addColumn<QSize>("minimum");
    QTest::newRow("full HD") << QSize(1920, 1040) << least;
    // 1366×768 at 150 %: 910×512 logical pixels, less a 27 px panel.
    QTest::newRow("laptop at 150 %") << QSize(910, 485) << QSize(800, 445);
    QTest::newRow("narrow") << QSize(640, 1000) << QSize(624, 570);
    QTest::newRow("exactly") << QSize(816, 610) << least;
}

void WindowPlaceTest::minimum()
{
    QFETCH(QSize, available);
    QFETCH(QSize, minimum);
    QCOMPARE(fittedMinimumSize(least, available, frame), minimum);
}

void WindowPlaceTest::savedAndRestored()
{
    {
        Window window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.resize(900, 640);
        window.move(70, 90);
        QTRY_COMPARE(window.pos(), QPoint(70, 90));
        QVERIFY(window.close());
    }
    QCOMPARE(SettingsStore(TestSupport::settingsPath()).value(Keys::geometry()).toString(),
             QStringLiteral("70,90,900,640"));
    Window again;
    QCOMPARE(again.pos(), QPoint(70, 90));
    QCOMPARE(again.size(), QSize(900, 640));
}

void WindowPlaceTest::offScreenIgnored()
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Right of every screen: a monitor that was there when the place was kept.
    QRect right;
    for (const QScreen *one : QGuiApplication::screens())
        right = right.united(one->availableGeometry());
    TestSupport::writeSettings(
        QStringLiteral("[conf]\ngeometry=\"%1,10,700,500\"\n").arg(right.right() + 100).toUtf8());
    Window window;
    QVERIFY(screen.contains(window.pos()));
    // The layout's own size.
    QCOMPARE(window.size(), window.sizeHint().expandedTo(least));
    // The rest of a saved place is not taken either.
    TestSupport::writeSettings(
        QStringLiteral("[conf]\ngeometry=\"%1,10,700,500,maximized\"\n").arg(right.right() - 200).toUtf8());
    Window maximized;
    QVERIFY(!(maximized.windowState() & Qt::WindowMaximized));
}

// The offscreen platform's one screen is 800×600, too small to tell a window moved in from one left where
// it was: at half scale it holds 1600×1200 logical pixels, and any other screen twice what it has.
int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_SCALE_FACTOR", "0.5");
    QApplication app(argc, argv);
    WindowPlaceTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_windowplace.moc"
