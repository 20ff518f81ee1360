/*
 * Checks when closing the main window asks a question first and when it just closes. Each test
 * opens a fresh window through one helper, idle or with a run going, then closes it by close(), by
 * closeWithoutAsking() or by a real signal raised in the test process. The outcome is read from
 * close()'s result, the window's visibility and the number of dialogs left. That count first
 * disposes of dialogs waiting for deletion, so an answered question is not taken for an open one.
 */
#include "core/system/quitsignals.h"
#include "core/texts.h"

#include "gui/messagedialog.h"
#include "gui/window.h"

#include "support/testmain.h"
#include "support/testsupport.h"
#include "support/widgetsupport.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

namespace {

// Screen coordinates, so widgets can be compared whatever their parents are.
int left(QWidget *widget) { return widget->mapToGlobal(QPoint(0, 0)).x(); }

// The dialogs still on screen; a dialog that was answered lingers until the event loop disposes of it.
QList<MessageDialog *> openDialogs(Window *window)
{
    // A null receiver with this event type carries out the pending deleteLater() calls of every
    // object in this thread at once, without handling other posted events. Otherwise
    // findChildren() would still return a dialog that is only waiting to be deleted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return window->findChildren<MessageDialog *>();
}

} // namespace

class CloseWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void closesWhenIdle();
    void asksDuringRun_data();
    void asksDuringRun();
    void asksOnce();
    void runEndsWhileAsking();
    void closeWithoutAsking();
    void quitSignals_data();
    void quitSignals();

private:
    void openWindow(bool running);

    QTemporaryDir runFolder;
    // Declared after the folder, so it is destroyed first and the run's folder outlasts the
    // window.
    std::unique_ptr<Window> window;
};

void CloseWindowTest::init()
{
    TestSupport::useRealTools();
    TestSupport::removeSettings();
}

void CloseWindowTest::cleanup()
{
    // The window goes before the settings are removed, so that nothing it might write on its way
    // out reaches the next test.
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    TestSupport::removeSettings();
}

void CloseWindowTest::openWindow(bool running)
{
    window = std::make_unique<Window>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    if (running)
        QVERIFY(TestSupport::startHangingRun(window.get(), runFolder.path()));
    QVERIFY(openDialogs(window.get()).isEmpty());
}

void CloseWindowTest::closesWhenIdle()
{
    openWindow(false);
    QVERIFY(window->close());
    QVERIFY(!window->isVisible());
    QVERIFY(openDialogs(window.get()).isEmpty());
}

void CloseWindowTest::asksDuringRun_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("closes");
    QTest::newRow("close the program") << Texts::closeProgram() << true;
    QTest::newRow("go on encoding") << Texts::continueEncoding() << false;
}

void CloseWindowTest::asksDuringRun()
{
    QFETCH(QString, answer);
    QFETCH(bool, closes);

    openWindow(true);
    // close() returns false when the window refuses the close event.
    QVERIFY(!window->close());
    QVERIFY(window->isVisible());

    const QList<MessageDialog *> dialogs = openDialogs(window.get());
    QCOMPARE(dialogs.size(), 1);
    MessageDialog *question = dialogs.first();
    QVERIFY(question->isVisible());
    const QList<QLabel *> labels = question->findChildren<QLabel *>();
    QCOMPARE(labels.size(), 1);
    QVERIFY(labels.first()->text().contains(QStringLiteral("اینکود در حال انجام است. برنامه بسته شود؟")));
    QCOMPARE(question->findChildren<QPushButton *>().size(), 2);
    QPushButton *closeButton = TestSupport::dialogButton(question, QStringLiteral("بستن برنامه"));
    QPushButton *continueButton = TestSupport::dialogButton(question, QStringLiteral("ادامه اینکود"));
    QVERIFY(closeButton);
    QVERIFY(continueButton);
    // In reading order from the right, as the question puts them.
    QVERIFY(left(closeButton) > left(continueButton));

    TestSupport::dialogButton(question, answer)->click();
    // The click acts synchronously, so no waiting is needed. For the "go on encoding" row, closes
    // is false and the window must still be visible.
    QCOMPARE(window->isVisible(), !closes);
    if (closes) {
        QVERIFY(openDialogs(window.get()).isEmpty());
        return;
    }
    // Asked again at the next try, even before the event loop has disposed of the answered question.
    QVERIFY(!window->close());
    // The answered question is disposed of before the count, so the one dialog found is the new
    // question.
    const QList<MessageDialog *> next = openDialogs(window.get());
    QCOMPARE(next.size(), 1);
    QVERIFY(next.first()->isVisible());
}

void CloseWindowTest::asksOnce()
{
    openWindow(true);
    QVERIFY(!window->close());
    QVERIFY(!window->close());
    // Both refused attempts must share one question; a second dialog would make this 2.
    QCOMPARE(openDialogs(window.get()).size(), 1);
}

void CloseWindowTest::runEndsWhileAsking()
{
    openWindow(true);
    QVERIFY(!window->close());
    QCOMPARE(openDialogs(window.get()).size(), 1);
    // The run ends here without an answer to the question, which must then go by itself.
    TestSupport::encodeRun(window.get())->stop();
    // Nothing is left to lose, so there is nothing to ask.
    QVERIFY(openDialogs(window.get()).isEmpty());
    QVERIFY(window->isVisible());
    QVERIFY(window->close());
    QVERIFY(openDialogs(window.get()).isEmpty());
}

void CloseWindowTest::closeWithoutAsking()
{
    openWindow(true);
    window->closeWithoutAsking();
    QVERIFY(!window->isVisible());
    QVERIFY(openDialogs(window.get()).isEmpty());
}

void CloseWindowTest::quitSignals_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<bool>("running");
#ifdef Q_OS_WIN
    // Skipping in the data function skips the whole test, so no rows are needed here.
    QSKIP("Windows sends a window program none of these signals");
#else
    QTest::newRow("SIGTERM, idle") << int(SIGTERM) << false;
    QTest::newRow("SIGTERM, running") << int(SIGTERM) << true;
    QTest::newRow("SIGINT, running") << int(SIGINT) << true;
    QTest::newRow("SIGHUP, running") << int(SIGHUP) << true;
#endif
}

void CloseWindowTest::quitSignals()
{
    QFETCH(int, number);
    QFETCH(bool, running);

    openWindow(running);
    // Wired as the program's main does.
    QuitSignals quitSignals;
    // Must hold before raise(): the default action of these signals would end the test process.
    QVERIFY(quitSignals.isActive());
    Window *target = window.get();
    // The window is the context object, so the connection ends with it.
    QObject::connect(&quitSignals, &QuitSignals::received, target,
                     [target] { target->closeWithoutAsking(); });

    QCOMPARE(raise(number), 0);
    // The signal's effect may arrive through the event loop, so this waits, unlike the direct
    // calls in the other tests.
    QTRY_VERIFY(!window->isVisible());
    QVERIFY(openDialogs(window.get()).isEmpty());
}

ZORV_WIDGET_TEST_MAIN(CloseWindowTest)
#include "tst_closewindow.moc"
