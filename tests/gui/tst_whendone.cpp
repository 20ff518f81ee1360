/*
 * Runs a real Window through encode runs and checks what follows when one ends: a countdown
 * dialog, then a call to the fake login service or the window closing. initTestCase starts the
 * fake bus and makes the one clip; startRun then builds a fresh window with the choice under test
 * and starts encoding. The fake's answer and its list of calls are shared, so init resets them.
 * decision() needs no window and checks actionAfter directly.
 */
#include "core/encoding/encoderun.h"
#include "core/filelist/filelist.h"
#include "core/texts.h"

#include "gui/messagedialog.h"
#include "gui/whendone.h"
#include "gui/window.h"

#include "support/fakelogin.h"
#include "support/testmain.h"
#include "support/testsupport.h"
#include "support/widgetsupport.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

Q_DECLARE_METATYPE(WhenDone)
Q_DECLARE_METATYPE(RunEnd)

namespace {

// Milliseconds, an upper bound for waits on probing, encoding or a countdown. A QTRY wait ends as
// soon as its condition holds, so passing tests do not use it up.
constexpr int patience = 60000;

// The messages of the window's open dialogs.
QString openMessages(Window *window)
{
    // The texts are joined without a separator, so a caller should search the result with
    // contains().
    QString messages;
    for (MessageDialog *dialog : window->findChildren<MessageDialog *>()) {
        if (dialog->isVisible())
            messages += dialog->findChild<QLabel *>()->text();
    }
    return messages;
}

// The Cancel button tells the countdown from the run's summary. Null means that none is visible;
// the tests look it up anew each time instead of keeping a pointer to a dialog that may go away.
MessageDialog *countdown(Window *window)
{
    for (MessageDialog *dialog : window->findChildren<MessageDialog *>()) {
        if (dialog->isVisible() && TestSupport::dialogButton(dialog, Texts::cancel()))
            return dialog;
    }
    return nullptr;
}

} // namespace

// After a run that ends by itself the computer sleeps, switches off or the program closes, as chosen.
class WhenDoneTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void decision_data();
    void decision();
    void actsAfterCountdown_data();
    void actsAfterCountdown();
    void cancelled();
    void notAfterStop();
    void refusalShown();

private:
    // A window with one short file, the choice made, its run started.
    void startRun(WhenDone choice);

    FakeLoginBus bus;
    // Null until initTestCase takes it from bus.
    FakeLogin *login = nullptr;
    QTemporaryDir folder;
    QString clip;
    std::unique_ptr<Window> window;
};

// The order matters: the bus must run before its address is known, and the address must be in the
// environment before the first Window looks for the system bus. A failure here keeps the test
// functions from running.
void WhenDoneTest::initTestCase()
{
    const QString error = bus.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    login = bus.login();
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address());
    QVERIFY(folder.isValid());
    clip = folder.filePath(QStringLiteral("clip.m4a"));
    // One second of generated tone: a real file that can be probed and encoded, and short enough
    // for the run to end soon.
    QVERIFY(TestSupport::makeMedia(clip, {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                          QStringLiteral("sine=duration=1")}));
}

void WhenDoneTest::init()
{
    TestSupport::useRealTools();
    TestSupport::removeSettings();
    login->answer = FakeLogin::Answer::Grant;
    login->powerCalls.clear();
}

void WhenDoneTest::cleanup()
{
    // The window goes first, so that anything it still writes is removed with the settings.
    window.reset();
    TestSupport::removeSettings();
}

void WhenDoneTest::decision_data()
{
    QTest::addColumn<WhenDone>("chosen");
    QTest::addColumn<RunEnd>("end");
    QTest::addColumn<WhenDone>("action");
    QTest::newRow("sleep, by itself") << WhenDone::Sleep << RunEnd::ByItself << WhenDone::Sleep;
    QTest::newRow("power off, by itself") << WhenDone::PowerOff << RunEnd::ByItself << WhenDone::PowerOff;
    QTest::newRow("quit, by itself") << WhenDone::Quit << RunEnd::ByItself << WhenDone::Quit;
    QTest::newRow("nothing chosen") << WhenDone::Nothing << RunEnd::ByItself << WhenDone::Nothing;
    // A run that was stopped or closed yields Nothing, whatever was chosen.
    QTest::newRow("stopped") << WhenDone::PowerOff << RunEnd::Stopped << WhenDone::Nothing;
    QTest::newRow("closed") << WhenDone::Sleep << RunEnd::Closed << WhenDone::Nothing;
}

void WhenDoneTest::decision()
{
    QFETCH(WhenDone, chosen);
    QFETCH(RunEnd, end);
    QFETCH(WhenDone, action);
    QCOMPARE(actionAfter(chosen, end), action);
}

void WhenDoneTest::startRun(WhenDone choice)
{
    window = std::make_unique<Window>();
    window->setCountdownSeconds(2);
    // Each reading is clickGuardMs later than the last (one guard, two guards, three), so clicks
    // that follow each other at once, as in notAfterStop, are not taken for a double click.
    window->setClickClock([now = qint64(0)]() mutable { return now += Window::clickGuardMs; });
    window->setOutputFolder(folder.path());
    window->show();
    QCOMPARE(window->appendFiles({clip}), 1);
    QTRY_VERIFY_WITH_TIMEOUT(TestSupport::fileList(window.get())->at(0).probed, patience);
    auto *box = window->findChild<QComboBox *>(QStringLiteral("whenDoneBox"));
    QVERIFY(box);
    box->setCurrentIndex(box->findData(int(choice)));
    // Qt sends activated only for a user's pick, not for setCurrentIndex, so the test sends it
    // itself.
    emit box->activated(box->currentIndex());
    QCOMPARE(window->whenDone(), choice);
    // The start button says what is set.
    QVERIFY(TestSupport::startButton(window.get())->text().contains(whenDoneText(choice)));
    TestSupport::startButton(window.get())->click();
    QVERIFY(window->isRunning());
}

void WhenDoneTest::actsAfterCountdown_data()
{
    QTest::addColumn<WhenDone>("choice");
    QTest::addColumn<QString>("call");
    QTest::newRow("sleep") << WhenDone::Sleep << "Suspend false";
    QTest::newRow("power off") << WhenDone::PowerOff << "PowerOff false";
    QTest::newRow("quit") << WhenDone::Quit << "";
}

void WhenDoneTest::actsAfterCountdown()
{
    QFETCH(WhenDone, choice);
    QFETCH(QString, call);
    startRun(choice);
    QTRY_VERIFY_WITH_TIMEOUT(countdown(window.get()), patience);
    QVERIFY(!window->isRunning());
    // Read as soon as the dialog shows, while its text still has the full 2 seconds set in
    // startRun.
    QCOMPARE(countdown(window.get())->findChild<QLabel *>()->text(),
             QStringLiteral("<div>") + countdownText(choice, 2) + QStringLiteral("</div>"));
    // The summary came first and stays open under it.
    QCOMPARE(window->findChildren<MessageDialog *>().size(), 2);
    // The lock stays held until the action: logind's read end is still open.
    QVERIFY(login->lockOpen());
    QTRY_VERIFY_WITH_TIMEOUT(!countdown(window.get()), patience);
    // An empty call stands for quitting: the window hides and the login service hears nothing.
    if (call.isEmpty()) {
        QTRY_VERIFY(!window->isVisible());
        QVERIFY(login->powerCalls.isEmpty());
    } else {
        QTRY_COMPARE(login->powerCalls, QStringList{call});
        QVERIFY(window->isVisible());
    }
    // A choice for one run.
    QTRY_COMPARE(window->whenDone(), WhenDone::Nothing);
    QCOMPARE(TestSupport::startButton(window.get())->text(), Texts::startEncoding());
    QTRY_VERIFY(!login->lockOpen());
}

void WhenDoneTest::cancelled()
{
    startRun(WhenDone::PowerOff);
    QTRY_VERIFY_WITH_TIMEOUT(countdown(window.get()), patience);
    // Escape cancels like the button, and the dialog must be gone at once, without a wait.
    QTest::keyClick(countdown(window.get()), Qt::Key_Escape);
    QVERIFY(!countdown(window.get()));
    QTRY_VERIFY(!login->lockOpen());
    // The choice stays for the next run, which acts once: the cancelled countdown never came back.
    QCOMPARE(window->whenDone(), WhenDone::PowerOff);
    TestSupport::startButton(window.get())->click();
    QVERIFY(window->isRunning());
    QTRY_VERIFY_WITH_TIMEOUT(countdown(window.get()), patience);
    QTRY_VERIFY_WITH_TIMEOUT(!login->powerCalls.isEmpty(), patience);
    QTRY_COMPARE(window->whenDone(), WhenDone::Nothing);
    QCOMPARE(login->powerCalls, QStringList{QStringLiteral("PowerOff false")});
}

void WhenDoneTest::notAfterStop()
{
    // The real tool could finish the short clip before the click that stops it.
    TestSupport::useFakeProgram(QStringLiteral("ffmpeg"), "hang");
    window.reset();
    startRun(WhenDone::Sleep);
    // Waits until the run has taken up the file, so that the stop meets work in progress.
    QTRY_COMPARE(TestSupport::encodeRun(window.get())->entriesInHand().size(), 1);
    TestSupport::startButton(window.get())->click();
    QVERIFY(!window->isRunning());
    // Gives a countdown already queued the chance to appear; otherwise the next check could pass
    // too early.
    QCoreApplication::processEvents();
    QVERIFY(!countdown(window.get()));
    QTRY_VERIFY(!login->lockOpen());
    QVERIFY(login->powerCalls.isEmpty());
}

void WhenDoneTest::refusalShown()
{
    login->answer = FakeLogin::Answer::Refuse;
    startRun(WhenDone::Sleep);
    QTRY_VERIFY_WITH_TIMEOUT(countdown(window.get()), patience);
    QTRY_COMPARE_WITH_TIMEOUT(login->powerCalls, QStringList{QStringLiteral("Suspend false")}, patience);
    // The refusal's reason must reach the user, filled into the message of a visible dialog.
    QTRY_VERIFY(
        openMessages(window.get()).contains(Texts::powerActionFailed().arg(QStringLiteral("not allowed"))));
}

ZORV_WIDGET_TEST_MAIN(WhenDoneTest)
#include "tst_whendone.moc"
