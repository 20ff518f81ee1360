#include "core/system/handoff.h"
#include "core/texts.h"

#include "sleep/sleepinhibitor.h"

#include "gui/messagedialog.h"
#include "gui/window.h"

#include "support/testmain.h"
#include "support/testsupport.h"
#include "support/widgetsupport.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

namespace {

// Stands in for the desktop: takes the addresses the program asks it to open.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened << url; }
};

int left(QWidget *widget) { return widget->mapToGlobal(QPoint(0, 0)).x(); }

constexpr int timeout = 30000;
// Real encodes: generous, as the machine may be busy with other builds.
constexpr int encodeTimeout = 120000;

using TestSupport::allProbed;

} // namespace

class RunWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void title_data();
    void title();
    void summary_data();
    void summary();
    void summaryButtons_data();
    void summaryButtons();
    void keepsAwake();
    void doubleClicks_data();
    void doubleClicks();
    void noSummaryAfterStop();
    void summaryCountsRejectedRows();
    void handedOverDuringARun();
    void speedDuringRealEncode();
    void severalRowsAtOnce();

private:
    void openWindow();

    QTemporaryDir folders;
    QString output;
    QString clip;
    std::unique_ptr<Window> window;
    UrlCatcher catcher;
};

void RunWindowTest::initTestCase()
{
    QVERIFY(folders.isValid());
    // Spaces and Persian letters, which a file address must carry escaped.
    output = folders.filePath(QStringLiteral("خروجی ها"));
    QVERIFY(QDir().mkpath(output));
    clip = folders.filePath(QStringLiteral("clip.mp4"));
    QVERIFY(TestSupport::makeMedia(clip, {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                          QStringLiteral("testsrc=size=160x120:rate=10:duration=2")}));
}

void RunWindowTest::init()
{
    TestSupport::useRealTools();
    // One job at a time, whatever the machine: these tests are not about several at once.
    TestSupport::writeSettings("[conf]\njobs=1\n");
    catcher.opened.clear();
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
}

void RunWindowTest::cleanup()
{
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    TestSupport::useRealTools();
    TestSupport::removeSettings();
}

void RunWindowTest::openWindow()
{
    window = std::make_unique<Window>();
    window->setOutputFolder(output);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void RunWindowTest::title_data()
{
    QTest::addColumn<QList<int>>("jobs"); // lowest place, highest place, total, lowest...
    QTest::addColumn<QString>("title");

    QTest::newRow("first of one") << QList<int>{1, 1, 1} << QStringLiteral("ZorvEncoder V1 — 1/1");
    QTest::newRow("third of ten") << QList<int>{1, 1, 10, 2, 2, 10, 3, 3, 10}
                                  << QStringLiteral("ZorvEncoder V1 — 3/10");
    // Rows added, removed or rejected during the run change its total, within a job or at the next one.
    QTest::newRow("rows added") << QList<int>{1, 1, 2, 2, 2, 3} << QStringLiteral("ZorvEncoder V1 — 2/3");
    QTest::newRow("row removed within a job")
        << QList<int>{1, 1, 10, 1, 1, 9} << QStringLiteral("ZorvEncoder V1 — 1/9");
    QTest::newRow("two in hand") << QList<int>{1, 2, 10, 2, 3, 10, 3, 4, 10}
                                 << QStringLiteral("ZorvEncoder V1 — 3-4/10");
    QTest::newRow("the last of several left")
        << QList<int>{8, 10, 10, 10, 10, 10} << QStringLiteral("ZorvEncoder V1 — 10/10");
}

void RunWindowTest::title()
{
    QFETCH(QList<int>, jobs);
    QFETCH(QString, title);

    openWindow();
    EncodeRun *run = TestSupport::encodeRun(window.get());
    QVERIFY(window->windowTitle().isEmpty());
    emit run->runningChanged(true);
    for (int i = 0; i + 2 < jobs.size(); i += 3)
        emit run->placeChanged(jobs.at(i), jobs.at(i + 1), jobs.at(i + 2));
    QCOMPARE(window->windowTitle(), title);
    emit run->runningChanged(false);
    QVERIFY(window->windowTitle().isEmpty());
}

void RunWindowTest::summary_data()
{
    QTest::addColumn<int>("taken");
    QTest::addColumn<int>("succeeded");
    QTest::addColumn<int>("failed");

    QTest::newRow("all encoded") << 3 << 3 << 0;
    QTest::newRow("some failed") << 5 << 3 << 2;
    QTest::newRow("rows removed during the run") << 4 << 1 << 1;
    QTest::newRow("nothing taken") << 0 << 0 << 0;
}

void RunWindowTest::summary()
{
    QFETCH(int, taken);
    QFETCH(int, succeeded);
    QFETCH(int, failed);

    openWindow();
    EncodeRun *run = TestSupport::encodeRun(window.get());
    emit run->runningChanged(true);
    emit run->runningChanged(false);
    emit run->runFinished(taken, succeeded, failed);

    const QList<MessageDialog *> dialogs = window->findChildren<MessageDialog *>();
    // A run that took nothing has nothing to tell.
    QCOMPARE(dialogs.size(), taken > 0 ? 1 : 0);
    if (taken == 0)
        return;
    MessageDialog *dialog = dialogs.first();
    QVERIFY(dialog->isVisible());
    const QList<QLabel *> labels = dialog->findChildren<QLabel *>();
    QCOMPARE(labels.size(), 1);
    QVERIFY(labels.first()->text().contains(runSummaryText(taken, succeeded, failed)));
    QCOMPARE(dialog->findChildren<QPushButton *>().size(), 2);
    QPushButton *open = TestSupport::dialogButton(dialog, Texts::openOutputFolder());
    QPushButton *close = TestSupport::dialogButton(dialog, Texts::closeButton());
    QVERIFY(open);
    QVERIFY(close);
    // Read from the right, as the window is: the folder first.
    QVERIFY(left(open) > left(close));
    QVERIFY(catcher.opened.isEmpty());
}

void RunWindowTest::summaryButtons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("opens");
    QTest::newRow("open the folder") << Texts::openOutputFolder() << true;
    QTest::newRow("close") << Texts::closeButton() << false;
}

void RunWindowTest::summaryButtons()
{
    QFETCH(QString, button);
    QFETCH(bool, opens);

    openWindow();
    emit TestSupport::encodeRun(window.get())->runFinished(2, 1, 1);
    QPointer<MessageDialog> dialog = window->findChild<MessageDialog *>();
    QVERIFY(dialog);
    QPushButton *clicked = TestSupport::dialogButton(dialog, button);
    QVERIFY(clicked);
    clicked->click();

    QCOMPARE(catcher.opened, opens ? QList<QUrl>{QUrl::fromLocalFile(output)} : QList<QUrl>());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(dialog.isNull());
    QVERIFY(window->isVisible());
}

void RunWindowTest::keepsAwake()
{
    openWindow();
    auto *inhibitor = window->findChild<SleepInhibitor *>();
    QVERIFY(inhibitor);
    EncodeRun *run = TestSupport::encodeRun(window.get());
    QVERIFY(!inhibitor->isWanted());
    emit run->runningChanged(true);
    QVERIFY(inhibitor->isWanted());
    emit run->runningChanged(false);
    QVERIFY(!inhibitor->isWanted());
    emit run->runningChanged(true);
    QVERIFY(inhibitor->isWanted());
    // Closing the window in a run lets the computer sleep again.
    QPointer<SleepInhibitor> gone = inhibitor;
    window.reset();
    QVERIFY(gone.isNull());
}

void RunWindowTest::doubleClicks_data()
{
    // When each click comes, in milliseconds, and whether a run goes on after it.
    QTest::addColumn<QList<qint64>>("clicks");
    QTest::addColumn<QList<bool>>("running");

    QTest::newRow("one click, at the clock's start") << QList<qint64>{0} << QList<bool>{true};
    QTest::newRow("double click on start") << QList<qint64>{1000, 1100} << QList<bool>{true, true};
    QTest::newRow("just inside the guard") << QList<qint64>{1000, 1499} << QList<bool>{true, true};
    QTest::newRow("just outside the guard") << QList<qint64>{1000, 1500} << QList<bool>{true, false};
    QTest::newRow("start, then stop") << QList<qint64>{1000, 9000} << QList<bool>{true, false};
    // Each click counts from the one before it, taken or not.
    QTest::newRow("three quick clicks") << QList<qint64>{1000, 1400, 1800} << QList<bool>{true, true, true};
    QTest::newRow("double click on stop")
        << QList<qint64>{1000, 2000, 2100} << QList<bool>{true, false, false};
    QTest::newRow("stop, then start again")
        << QList<qint64>{1000, 2000, 3000} << QList<bool>{true, false, true};
}

void RunWindowTest::doubleClicks()
{
    QFETCH(QList<qint64>, clicks);
    QFETCH(QList<bool>, running);

    // An encoder that works until it is stopped, so that only the clicks end the run. The first click's
    // outcome hangs on the row's probe: one still running makes the run wait, one that ended starts the
    // encoder, and one that failed (a real ffprobe under Wine, on a busy machine) leaves nothing to start.
    // A fake probe that finds the clip, waited for, leaves the clicks alone to decide.
    TestSupport::useFakeProgram(QStringLiteral("ffmpeg"), "hang");
    const QByteArray report = TestSupport::probeReport(
        "2.000000", {R"({"codec_type":"video","codec_name":"mpeg4","width":160,"height":120,)"
                     R"("r_frame_rate":"10/1","avg_frame_rate":"10/1"})"});
    TestSupport::useFakeProgram(QStringLiteral("ffprobe"),
                                "stdout " + TestSupport::fakeWord(QString::fromUtf8(report)) + "\nexit 0\n");
    openWindow();
    QCOMPARE(window->appendFiles({clip}), 1);
    QVERIFY(QTest::qWaitFor([&] { return allProbed(window.get()); }, timeout));
    const FileEntry &entry = TestSupport::fileList(window.get())->at(0);
    QVERIFY2(!entry.invalid, qPrintable(entry.message));
    qint64 now = 0;
    window->setClickClock([&now] { return now; });
    QPushButton *start = TestSupport::startButton(window.get());

    for (int i = 0; i < clicks.size(); ++i) {
        now = clicks.at(i);
        start->click();
        QCOMPARE(window->isRunning(), running.at(i));
        QCOMPARE(start->text(), running.at(i) ? Texts::stopEncoding() : Texts::startEncoding());
    }
}

void RunWindowTest::noSummaryAfterStop()
{
    TestSupport::useFakeProgram(QStringLiteral("ffmpeg"), "hang");
    openWindow();
    // Clicks a user makes with time between them; the double-click guard has its own test.
    window->setClickClock([now = qint64(0)]() mutable { return now += Window::clickGuardMs; });
    QCOMPARE(window->appendFiles({clip}), 1);
    QVERIFY(QTest::qWaitFor([&] { return allProbed(window.get()); }, timeout));
    EncodeRun *run = TestSupport::encodeRun(window.get());
    QSignalSpy jobs(run, &EncodeRun::jobStarted);

    TestSupport::startButton(window.get())->click();
    QCOMPARE(run->entriesInHand().size(), 1);
    QCOMPARE(jobs.size(), 1);
    TestSupport::startButton(window.get())->click();
    QVERIFY(!window->isRunning());
    QCoreApplication::processEvents();

    QCOMPARE(window->findChildren<MessageDialog *>().size(), 0);
    QVERIFY(window->windowTitle().isEmpty());
}

void RunWindowTest::summaryCountsRejectedRows()
{
    // One row encodes, one is rejected by its probe (bytes that are no media) and one job fails.
    const QString rejected = folders.filePath(QStringLiteral("noise.mp4"));
    QByteArray noise(4096, '\0');
    QRandomGenerator bytes(7);
    for (char &byte : noise)
        byte = char(bytes.bounded(256));
    QVERIFY(TestSupport::writeFile(rejected, noise));
    const QString failing = folders.filePath(QStringLiteral("failing.mp4"));
    QFile::remove(failing);
    QVERIFY(QFile::copy(clip, failing));
    TestSupport::useFakeProgram(QStringLiteral("ffmpeg"),
                                "if-args-contain failing.mp4\nexit 1\nrun " +
                                    TestSupport::fakeWord(TestSupport::systemTool(QStringLiteral("ffmpeg"))));
    openWindow();
    QCOMPARE(window->appendFiles({clip, rejected, failing}), 3);
    QVERIFY(QTest::qWaitFor([&] { return allProbed(window.get()); }, timeout));
    QVERIFY(TestSupport::entry(window.get(), 1).invalid);

    TestSupport::startButton(window.get())->click();
    QTRY_VERIFY_WITH_TIMEOUT(!window->isRunning(), encodeTimeout);

    QCOMPARE(TestSupport::entry(window.get(), 0).message, QString());
    QCOMPARE(TestSupport::entry(window.get(), 2).message, Texts::encoderFailed());
    const QList<MessageDialog *> dialogs = window->findChildren<MessageDialog *>();
    QCOMPARE(dialogs.size(), 1);
    const QList<QLabel *> labels = dialogs.first()->findChildren<QLabel *>();
    QCOMPARE(labels.size(), 1);
    // The rejected row counts among the files, as the command line counts it.
    QVERIFY2(labels.first()->text().contains(runSummaryText(2, 1, 1, 1)), qPrintable(labels.first()->text()));
}

void RunWindowTest::handedOverDuringARun()
{
    // Two jobs at once; the first waits until the test lets it finish.
    TestSupport::writeSettings("[conf]\njobs=2\n");
    const QString go = TestSupport::appDir() + QStringLiteral("/go.txt");
    QFile::remove(go);
    QVERIFY(TestSupport::writeFile(TestSupport::appDir() + QStringLiteral("/whole.mp4"),
                                   TestSupport::wholeMp4()));
    TestSupport::useFakeProgram(QStringLiteral("ffmpeg"), "wait-for go.txt\ncopy-output whole.mp4\n");
    const QString second = folders.filePath(QStringLiteral("handed.mp4"));
    QFile::remove(second);
    QVERIFY(QFile::copy(clip, second));
    const auto removeOutputs = qScopeGuard([this] {
        for (const QString &name :
             QDir(output).entryList({QStringLiteral("clip*"), QStringLiteral("handed*")}))
            QFile::remove(output + QLatin1Char('/') + name);
    });
    openWindow();
    QCOMPARE(window->appendFiles({clip}), 1);
    QTRY_VERIFY_WITH_TIMEOUT(allProbed(window.get()), timeout);
    TestSupport::startButton(window.get())->click();
    QTRY_COMPARE_WITH_TIMEOUT(TestSupport::encodeRun(window.get())->entriesInHand().size(), 1, timeout);

    // Another copy of the program, started with a file ("Open with"), hands it to this window.
    QTemporaryDir meeting;
    HandoffPoint windowPoint(meeting.path());
    QVERIFY(windowPoint.claim());
    connect(&windowPoint, &HandoffPoint::arrived, window.get(),
            [this](const QStringList &paths) { window->takeHandedOver(paths); });
    HandoffPoint copy(meeting.path());
    QVERIFY(copy.send({second}));
    QTRY_VERIFY_WITH_TIMEOUT(copy.delivered(), timeout);
    // It joins the list at once, and the job's free place takes it.
    QCOMPARE(TestSupport::rowCount(window.get()), 2);
    QCOMPARE(TestSupport::entry(window.get(), 1).absolutePath, second);
    QTRY_COMPARE_WITH_TIMEOUT(TestSupport::encodeRun(window.get())->entriesInHand().size(), 2, timeout);

    QVERIFY(TestSupport::writeFile(go, "go"));
    QTRY_VERIFY_WITH_TIMEOUT(!window->isRunning(), encodeTimeout);
    QFile::remove(go);
    QVERIFY(TestSupport::entry(window.get(), 1).done);
    QCOMPARE(TestSupport::entry(window.get(), 1).message, QString());
    const QList<MessageDialog *> dialogs = window->findChildren<MessageDialog *>();
    QCOMPARE(dialogs.size(), 1);
    const QList<QLabel *> labels = dialogs.first()->findChildren<QLabel *>();
    QCOMPARE(labels.size(), 1);
    QVERIFY2(labels.first()->text().contains(runSummaryText(2, 2, 0)), qPrintable(labels.first()->text()));
}

void RunWindowTest::speedDuringRealEncode()
{
    // Long enough for ffmpeg to report its speed on the way, not only at its end.
    const QString input = folders.filePath(QStringLiteral("ten seconds.mp4"));
    QVERIFY(TestSupport::makeMedia(
        input, {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                QStringLiteral("testsrc=size=640x360:rate=25:duration=10"), QStringLiteral("-c:v"),
                QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
                QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")}));
    openWindow();
    QCOMPARE(window->appendFiles({input}), 1);
    QVERIFY(QTest::qWaitFor([&] { return allProbed(window.get()); }, timeout));
    FileRow *row = TestSupport::row(window.get(), 0);
    auto *speed = row->findChild<QLabel *>(QStringLiteral("speedLabel"));
    QVERIFY(speed);
    QVERIFY(speed->isHidden());

    // What the label shows each time the row follows its entry during the run.
    QStringList shown;
    connect(TestSupport::fileList(window.get()), &QAbstractItemModel::dataChanged, this, [&] {
        if (window->isRunning() && speed->isVisible())
            shown << speed->text();
    });
    TestSupport::startButton(window.get())->click();
    QTRY_VERIFY_WITH_TIMEOUT(!window->isRunning(), encodeTimeout);

    QCOMPARE(TestSupport::entry(window.get(), 0).message, QString());
    QCOMPARE(TestSupport::entry(window.get(), 0).progress, 1000);
    QVERIFY(!shown.isEmpty());
    const QRegularExpression form(QStringLiteral("^سرعت \\d+\\.\\dx\u200F · \\d\\d:\\d\\d:\\d\\d مانده$"));
    for (const QString &text : shown)
        QVERIFY2(form.match(text).hasMatch(), qPrintable(text));
    QVERIFY(speed->isHidden());
    QVERIFY(TestSupport::row(window.get(), 0) == row);
}

void RunWindowTest::severalRowsAtOnce()
{
    // Each job reports half of the clip's two seconds and its speed, then works until it is killed.
    TestSupport::useFakeProgram(QStringLiteral("ffmpeg"),
                                "truncate-output\nstderr \"frame=10 size=1kB time=00:00:01.00 "
                                "bitrate=1.0kbits/s speed=2x\\r\"\nhang\n");
    TestSupport::writeSettings("[conf]\njobs=2\n");
    QStringList clips;
    for (const char *name : {"first.mp4", "second.mp4", "third.mp4"}) {
        clips << folders.filePath(QString::fromLatin1(name));
        QFile::remove(clips.last());
        QVERIFY(QFile::copy(clip, clips.last()));
    }
    openWindow();
    window->setClickClock([now = qint64(0)]() mutable { return now += Window::clickGuardMs; });
    QCOMPARE(window->appendFiles(clips), 3);
    QVERIFY(QTest::qWaitFor([&] { return allProbed(window.get()); }, timeout));

    TestSupport::startButton(window.get())->click();
    // Both rows in hand show their own bar and pace; the third waits untouched.
    for (int row = 0; row < 2; ++row) {
        const TestSupport::RowRef file = TestSupport::rowRef(window.get(), row);
        QTRY_COMPARE_WITH_TIMEOUT(file->progressBar()->value(), 500, timeout);
        auto *speed = file->widget()->findChild<QLabel *>(QStringLiteral("speedLabel"));
        QVERIFY(speed);
        QTRY_VERIFY_WITH_TIMEOUT(speed->isVisible(), timeout);
        QVERIFY2(speed->text().contains(QStringLiteral("2.0x")), qPrintable(speed->text()));
    }
    const TestSupport::RowRef third = TestSupport::rowRef(window.get(), 2);
    QCOMPARE(third->progressBar()->value(), 0);
    QVERIFY(third->widget()->findChild<QLabel *>(QStringLiteral("speedLabel"))->isHidden());
    QCOMPARE(window->windowTitle(), QStringLiteral("ZorvEncoder V1 — 1-2/3"));

    TestSupport::startButton(window.get())->click();
    QVERIFY(!window->isRunning());
    // The stop took both jobs' files.
    QCOMPARE(
        QDir(output).entryList(
            {QStringLiteral("first*"), QStringLiteral("second*"), QStringLiteral("third*")}, QDir::Files),
        QStringList());
}

ZORV_WIDGET_TEST_MAIN(RunWindowTest)
#include "tst_runwindow.moc"
