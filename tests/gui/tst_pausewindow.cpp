/*
 * Drives a run through the window's buttons while the encoder is a fake that hangs, so the run
 * changes state only when a test makes it. startRun builds the window, waits until its files are
 * probed and starts the run; each test then pauses, resumes, stops or finishes it. The fake login
 * service on a private bus shows whether the program holds its lock against sleep, which should be
 * open while encoding and closed while paused.
 */
#include "core/encoding/encoderun.h"
#include "core/filelist/filelist.h"
#include "core/texts.h"

#include "gui/window.h"

#include "support/fakelogin.h"
#include "support/testmain.h"
#include "support/testsupport.h"
#include "support/widgetsupport.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Milliseconds, for probing and for the end of a run, which may outlast the default wait of the
// QTRY macros.
constexpr int patience = 60000;

} // namespace

// The window's pause and "finish the files in hand", with logind played on a bus of the test's own.
class PauseWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pauseAndGoOn();
    void finishInHand();

private:
    void startRun(int files);
    QPushButton *button(const char *name) const
    {
        return window->findChild<QPushButton *>(QLatin1String(name));
    }

    FakeLoginBus bus;
    // Handed out by bus and not deleted here.
    FakeLogin *login = nullptr;
    QTemporaryDir folder;
    std::unique_ptr<Window> window;
};

void PauseWindowTest::initTestCase()
{
    const QString error = bus.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    login = bus.login();
    // Set before a window exists, so that a connection to the system bus made later reaches the
    // test's bus.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address());
    QVERIFY(folder.isValid());
}

void PauseWindowTest::init()
{
    TestSupport::useRealTools();
    TestSupport::removeSettings();
    TestSupport::writeSettings("[conf]\njobs=1\n");
    TestSupport::useFakeProgram(QStringLiteral("ffmpeg"), "hang");
}

void PauseWindowTest::cleanup()
{
    window.reset();
    TestSupport::removeSettings();
}

void PauseWindowTest::startRun(int count)
{
    const QString sound = folder.filePath(QStringLiteral("sound.m4a"));
    // The folder lasts for the whole class, so the second test finds the sound and the first
    // copies already there.
    if (!QFileInfo::exists(sound))
        QVERIFY(TestSupport::makeMedia(sound, {QStringLiteral("-f"), QStringLiteral("lavfi"),
                                               QStringLiteral("-i"), QStringLiteral("sine=duration=1")}));
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        paths << folder.filePath(QStringLiteral("%1.m4a").arg(i));
        if (!QFileInfo::exists(paths.last()))
            QVERIFY(QFile::copy(sound, paths.last()));
    }
    window = std::make_unique<Window>();
    // Each reading is clickGuardMs later than the one before, so clicks sent in quick succession
    // count as far enough apart.
    window->setClickClock([now = qint64(0)]() mutable { return now += Window::clickGuardMs; });
    window->setOutputFolder(folder.path());
    QCOMPARE(window->appendFiles(paths), count);
    for (int i = 0; i < count; ++i)
        QTRY_VERIFY_WITH_TIMEOUT(TestSupport::fileList(window.get())->at(i).probed, patience);
    // Only a run has them.
    QVERIFY(button("pauseButton")->isHidden());
    QVERIFY(button("finishButton")->isHidden());
    TestSupport::startButton(window.get())->click();
    QTRY_COMPARE(TestSupport::encodeRun(window.get())->entriesInHand().size(), 1);
    QVERIFY(!button("pauseButton")->isHidden());
    // Polled, because the lock is asked for over the bus and may open after the job has begun.
    QTRY_VERIFY(login->lockOpen());
}

void PauseWindowTest::pauseAndGoOn()
{
    startRun(2);
    // Kept as the base: pausing adds to this title, and going on must bring back the same text.
    const QString running = window->windowTitle();
    QCOMPARE(button("pauseButton")->text(), Texts::pauseRun());
    button("pauseButton")->click();
    QVERIFY(TestSupport::encodeRun(window.get())->isPaused());
    QCOMPARE(window->windowTitle(), running + QStringLiteral(" — ") + Texts::pausedTitle());
    QCOMPARE(button("pauseButton")->text(), Texts::resumeRunning());
    // The computer may sleep while nothing is encoded.
    QTRY_VERIFY(!login->lockOpen());
    button("pauseButton")->click();
    QVERIFY(!TestSupport::encodeRun(window.get())->isPaused());
    QCOMPARE(window->windowTitle(), running);
    QTRY_VERIFY(login->lockOpen());
    // A stop while paused ends the run as any stop does.
    button("pauseButton")->click();
    // The start button is the stop button during a run.
    TestSupport::startButton(window.get())->click();
    QVERIFY(!window->isRunning());
    QVERIFY(button("pauseButton")->isHidden());
    // The label was "resume" when the run stopped; it must be back for the next run.
    QCOMPARE(button("pauseButton")->text(), Texts::pauseRun());
    QCOMPARE(window->windowTitle(), QString());
}

void PauseWindowTest::finishInHand()
{
    startRun(3);
    button("finishButton")->click();
    QVERIFY(!button("finishButton")->isEnabled());
    // The job in hand hangs, so the request alone must leave the run going.
    QVERIFY(window->isRunning());
    // The job in hand, here one that never ends by itself, is ended from outside; no other starts.
    QProcess *process = TestSupport::encodeRun(window.get())
                            ->encoderProcess(TestSupport::encodeRun(window.get())->entriesInHand().first());
    process->kill();
    QTRY_VERIFY_WITH_TIMEOUT(!window->isRunning(), patience);
    // Of three files one was in hand and has been killed; the other two were not touched.
    QCOMPARE(TestSupport::fileList(window.get())->pendingCount(), 2);
}

ZORV_WIDGET_TEST_MAIN(PauseWindowTest)
#include "tst_pausewindow.moc"
