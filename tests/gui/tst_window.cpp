/*
 * Checks the main window's looks and its output folder on real Window objects: texts, directions,
 * sizes, drawn colours, and how a folder is set, ignored, chosen in a dialog and stored.
 * initTestCase makes two folders that the tests share, while init and cleanup remove the settings
 * so that no test inherits another's folder. No encoding is started: the running look is brought
 * about by emitting the encode run's signal. What was stored is read back once the window is gone.
 */
#include "core/settings/settingskeys.h"
#include "core/settings/settingsstore.h"
#include "core/system/desktop.h"
#include "core/texts.h"

#include "gui/appearance.h"
#include "gui/window.h"

#include "support/testmain.h"
#include "support/testsupport.h"
#include "support/widgetsupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

// Reads the settings file through a QSettings of its own, apart from the window's store. A key
// that was never written gives an empty string.
QString storedOutputFolder()
{
    return QSettings(TestSupport::settingsPath(), QSettings::IniFormat)
        .value(Keys::outputFolder())
        .toString();
}

// Runs `action` on the folder dialog that the next modal loop opens. Whatever happens, the dialog is closed,
// so that a failing check cannot leave the test waiting.
void onFolderDialog(const std::function<void(QFileDialog *)> &action)
{
    // The modal loop blocks whoever opens the dialog, so this has to be queued before the click.
    // The action is captured by value because onFolderDialog has returned by the time it runs.
    TestSupport::whenIdle([action] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        // The active modal widget may be missing or be something else; then the visible top-level
        // windows are searched, and the last file dialog found is taken.
        if (!dialog) {
            const QList<QWidget *> windows = QApplication::topLevelWidgets();
            for (QWidget *widget : windows) {
                if (auto *found = qobject_cast<QFileDialog *>(widget); found && found->isVisible())
                    dialog = found;
            }
        }
        if (!dialog) {
            // A warning does not fail the test. The caller notices because its action never ran,
            // as with the flag in chooseOutputFolder.
            QWARN("no folder dialog is open");
            return;
        }
        action(dialog);
        // An action that accepted or rejected the dialog has already hidden it, so it is not
        // closed twice.
        if (dialog->isVisible())
            dialog->reject();
    });
}

} // namespace

class WindowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void buttons();
    void layoutDirections();
    void runningLooks_data();
    void runningLooks();
    void setOutputFolder();
    void outputFolderIgnored_data();
    void outputFolderIgnored();
    void chooseOutputFolder_data();
    void chooseOutputFolder();
    void taskbarProgress();

private:
    // Owns the directory above both paths below and deletes it with its content when the test
    // object goes.
    QTemporaryDir folders;
    QString first;
    QString second;
};

void WindowTest::initTestCase()
{
    // Windows' own folder dialog runs outside Qt's reach; Qt's dialog takes the same caption, folder and
    // parent, and a test can choose in it.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QVERIFY(folders.isValid());
    first = folders.path() + QStringLiteral("/first");
    second = folders.path() + QStringLiteral("/second output");
    // Both must exist, since setOutputFolder ignores a path that is missing, as
    // outputFolderIgnored checks.
    QVERIFY(QDir().mkpath(first));
    QVERIFY(QDir().mkpath(second));
}

// A folder left in the settings by an earlier test could be taken up by the next Window and spoil
// the cases that start with none set.
void WindowTest::init()
{
    TestSupport::useRealTools();
    TestSupport::removeSettings();
}

void WindowTest::cleanup() { TestSupport::removeSettings(); }

// A new window without a stored folder. The start button is disabled although outputFolder()
// already names the desktop, so a path from outputFolder() does not mean that a folder has been
// set.
void WindowTest::buttons()
{
    Window window;
    QCOMPARE(TestSupport::addButton(&window)->text(), Texts::addFiles());
    QCOMPARE(TestSupport::outputButton(&window)->text(), Texts::chooseOutput());
    QCOMPARE(TestSupport::startButton(&window)->text(), Texts::startEncoding());
    QCOMPARE(TestSupport::outputButton(&window)->toolTip(), Texts::outputTooltip());
    QVERIFY(TestSupport::addButton(&window)->toolTip().isEmpty());
    QCOMPARE(TestSupport::startButton(&window)->toolTip(), Texts::startTooltip());
    for (QPushButton *button : {TestSupport::addButton(&window), TestSupport::outputButton(&window),
                                TestSupport::startButton(&window)})
        QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(TestSupport::addButton(&window)->isEnabled());
    QVERIFY(TestSupport::outputButton(&window)->isEnabled());
    QVERIFY(!TestSupport::startButton(&window)->isEnabled());
    QVERIFY(TestSupport::settingsPanel(&window)->isEnabled());
    QCOMPARE(TestSupport::settingsPanel(&window)->width(), 240);
    QCOMPARE(window.outputFolder(),
             QDir(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)).absolutePath());
}

// Child widgets inherit the window's right-to-left direction unless they set their own; the
// widgets listed by name below are the ones that must differ.
void WindowTest::layoutDirections()
{
    Window window;
    QCOMPARE(window.layoutDirection(), Qt::RightToLeft);
    // 800×570 where the screen's available area holds it with the frame, else what the area leaves: the
    // offscreen screen is 800×600 with frames of 2 px on every side, so there the width gives way.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Known only once the window is on screen. With 2 px on every side it is 4×4, so the least
    // width is min(800, 800 - 4) = 796 and the least height min(570, 600 - 4) = 570.
    const QSize frame = window.frameGeometry().size() - window.size();
    const QSize available = window.screen()->availableSize();
    const QSize least = window.minimumSize();
    QCOMPARE(least.width(), std::min(800, available.width() - frame.width()));
    QCOMPARE(least.height(), std::min(570, available.height() - frame.height()));
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        QCOMPARE(least, QSize(796, 570));
    QCOMPARE(TestSupport::settingsPanel(&window)->layoutDirection(), Qt::RightToLeft);
    QCOMPARE(TestSupport::startButton(&window)->layoutDirection(), Qt::RightToLeft);
    const QStringList leftToRight{QStringLiteral("fileList"),       QStringLiteral("volumeSlider"),
                                  QStringLiteral("audioSlider"),    QStringLiteral("videoSlider"),
                                  QStringLiteral("resolutionList"), QStringLiteral("frameRateBox")};
    for (const QString &name : leftToRight) {
        auto *widget = window.findChild<QWidget *>(name);
        // A widget that was renamed or removed fails here by name, before the pointer is used.
        QVERIFY2(widget, qPrintable(name));
        QVERIFY2(widget->layoutDirection() == Qt::LeftToRight, qPrintable(name));
    }
    QVERIFY(qobject_cast<QScrollArea *>(window.findChild<QWidget *>(QStringLiteral("fileList"))));
    QVERIFY(window.findChild<QScrollArea *>(QStringLiteral("fileList"))->widgetResizable());
}

// The rows cover all four pairs of folder and run. The output and add buttons and the start
// button's text depend on the run alone; the start button's colours depend on the folder first and
// on the run only when a folder is set.
void WindowTest::runningLooks_data()
{
    QTest::addColumn<bool>("folderSet");
    QTest::addColumn<bool>("running");
    QTest::addColumn<QString>("startText");
    // Each button's fill and the colour of its text, as drawn.
    QTest::addColumn<QColor>("outputFill");
    QTest::addColumn<QColor>("outputInk");
    QTest::addColumn<QColor>("addFill");
    QTest::addColumn<QColor>("addInk");
    QTest::addColumn<QColor>("startFill");
    QTest::addColumn<QColor>("startInk");

    const QColor white(0xFF, 0xFF, 0xFF);
    const QColor outputIdle = white;
    const QColor outputIdleInk(0x00, 0x00, 0x00);
    const QColor outputRunning(0xDD, 0xDD, 0xDD);
    const QColor outputRunningInk(0x99, 0x99, 0x99);
    const QColor addIdle(0x00, 0x88, 0x77);
    const QColor addRunning(0x7D, 0xA7, 0xA2);
    const QColor addRunningInk(0xCC, 0xCC, 0xCC);
    const QColor start(0x66, 0x11, 0xDD);
    const QColor stop(0xBB, 0x00, 0x55);
    const QColor dimmed(0xBB, 0xAA, 0xCC);
    const QColor dimmedInk(0x77, 0x77, 0x77);
    QTest::newRow("folder set, running") << true << true << Texts::stopEncoding() << outputRunning
                                         << outputRunningInk << addRunning << addRunningInk << stop << white;
    QTest::newRow("folder set, idle") << true << false << Texts::startEncoding() << outputIdle
                                      << outputIdleInk << addIdle << white << start << white;
    // Without a folder the start button stays dimmed, whatever the run says.
    QTest::newRow("no folder, running")
        << false << true << Texts::stopEncoding() << outputRunning << outputRunningInk << addRunning
        << addRunningInk << dimmed << dimmedInk;
    QTest::newRow("no folder, idle") << false << false << Texts::startEncoding() << outputIdle
                                     << outputIdleInk << addIdle << white << dimmed << dimmedInk;
}

void WindowTest::runningLooks()
{
    QFETCH(bool, folderSet);
    QFETCH(bool, running);
    QFETCH(QString, startText);
    QFETCH(QColor, outputFill);
    QFETCH(QColor, outputInk);
    QFETCH(QColor, addFill);
    QFETCH(QColor, addInk);
    QFETCH(QColor, startFill);
    QFETCH(QColor, startInk);

    Window window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Without this the window stays at its default folder, which leaves the start button disabled.
    if (folderSet)
        window.setOutputFolder(first);
    // Through a full round, so that each look is reached from the other one too.
    emit TestSupport::encodeRun(&window)->runningChanged(!running);
    // For a running row the window hears false, then true; for an idle row true, then false.
    // Nothing encodes meanwhile, as only the signal is sent.
    emit TestSupport::encodeRun(&window)->runningChanged(running);

    QCOMPARE(TestSupport::settingsPanel(&window)->isEnabled(), !running);
    // The slider is checked as well as its panel, because disabling a parent in Qt must reach the
    // controls inside it.
    QCOMPARE(window.findChild<QSlider *>(QStringLiteral("videoSlider"))->isEnabled(), !running);
    QPushButton *output = TestSupport::outputButton(&window);
    QPushButton *add = TestSupport::addButton(&window);
    QPushButton *start = TestSupport::startButton(&window);
    QCOMPARE(output->isEnabled(), !running);
    QCOMPARE(add->isEnabled(), !running);
    QCOMPARE(start->text(), startText);
    // A property that was never set also reads as false, so it is the running rows that prove it
    // is set.
    QCOMPARE(start->property("running").toBool(), running);
    // Only an output folder makes the start button usable; the run's looks never change that.
    QCOMPARE(start->isEnabled(), folderSet);

    const TestSupport::Drawn drawnOutput(output);
    QCOMPARE(drawnOutput.fill(), outputFill);
    // The output button keeps this grey border in every row, while the other two are bordered in
    // their own fill.
    QCOMPARE(drawnOutput.border(), QColor(0x99, 0x99, 0x99));
    // On a mismatch the message names the colour that was found.
    QVERIFY2(drawnOutput.inkIs(outputInk), qPrintable(drawnOutput.ink().name()));
    const TestSupport::Drawn drawnAdd(add);
    QCOMPARE(drawnAdd.fill(), addFill);
    QCOMPARE(drawnAdd.border(), addFill);
    QVERIFY2(drawnAdd.inkIs(addInk), qPrintable(drawnAdd.ink().name()));
    const TestSupport::Drawn drawnStart(start);
    QCOMPARE(drawnStart.fill(), startFill);
    QCOMPARE(drawnStart.border(), startFill);
    QVERIFY2(drawnStart.inkIs(startInk), qPrintable(drawnStart.ink().name()));
}

// The inner block destroys the window before the last check, so the stored folder has to outlive
// it. The second call also shows that a newer folder replaces the older one in the button, the
// window and the settings.
void WindowTest::setOutputFolder()
{
    {
        Window window;
        window.setOutputFolder(first);
        // Shown with the platform's separators, stored with Qt's.
        QCOMPARE(TestSupport::outputButton(&window)->text(), shownPath(first));
#ifdef Q_OS_WIN
        QVERIFY(TestSupport::outputButton(&window)->text().contains(QLatin1Char('\\')));
        QVERIFY(!TestSupport::outputButton(&window)->text().contains(QLatin1Char('/')));
#endif
        QCOMPARE(window.outputFolder(), first);
        QVERIFY(TestSupport::startButton(&window)->isEnabled());
        QCOMPARE(TestSupport::Drawn(TestSupport::startButton(&window)).fill(), QColor(0x66, 0x11, 0xDD));
        QCOMPARE(TestSupport::startButton(&window)->text(), Texts::startEncoding());
        // The window's store has the new value at once, not only when the window closes.
        QCOMPARE(window.settingsStore()->value(Keys::outputFolder()).toString(), first);

        // A path with redundant parts is shown and stored in its clean absolute form.
        window.setOutputFolder(folders.path() + QStringLiteral("//first/../second output/"));
        // The doubled slash, the step into first and back out, and the trailing slash all fall
        // away, which leaves exactly the path in second.
        QCOMPARE(TestSupport::outputButton(&window)->text(), shownPath(second));
        QCOMPARE(window.outputFolder(), second);
    }
    QCOMPARE(storedOutputFolder(), second);
}

// Three kinds of unusable path: empty, missing, and one that exists but is a file. The test
// program itself serves as the file, since it is sure to be there.
void WindowTest::outputFolderIgnored_data()
{
    QTest::addColumn<bool>("folderSet");
    QTest::addColumn<QString>("path");

    const QString missing = folders.path() + QStringLiteral("/missing");
    QTest::newRow("empty, none set") << false << QString();
    QTest::newRow("missing, none set") << false << missing;
    QTest::newRow("empty, one set") << true << QString();
    QTest::newRow("missing, one set") << true << missing;
    QTest::newRow("a file, one set") << true << QCoreApplication::applicationFilePath();
}

// Notes the button's text, the start button's picture and the folder, then sets the unusable path
// and expects all of them unchanged, with or without a folder set before.
void WindowTest::outputFolderIgnored()
{
    QFETCH(bool, folderSet);
    QFETCH(QString, path);
    {
        Window window;
        if (folderSet)
            window.setOutputFolder(first);
        const QString text = TestSupport::outputButton(&window)->text();
        // Comparing the whole picture catches any change in the button's look, not just in its
        // fill.
        const QImage start = TestSupport::Drawn(TestSupport::startButton(&window)).image();
        const QString folder = window.outputFolder();

        window.setOutputFolder(path);
        QCOMPARE(TestSupport::outputButton(&window)->text(), text);
        QCOMPARE(TestSupport::Drawn(TestSupport::startButton(&window)).image(), start);
        QCOMPARE(TestSupport::startButton(&window)->isEnabled(), folderSet);
        QCOMPARE(window.outputFolder(), folder);
    }
    // With none set, the stored value must stay empty: the default that outputFolder() returns is
    // not written.
    QCOMPARE(storedOutputFolder(), folderSet ? first : QString());
}

void WindowTest::chooseOutputFolder_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("cancelled") << false;
    QTest::newRow("accepted") << true;
}

void WindowTest::chooseOutputFolder()
{
    QFETCH(bool, accept);
    Window window;
    window.setOutputFolder(first);

    // Proves that the dialog opened. Without it, the cancelled case would pass even if the click
    // did nothing, because the folder stays as it was.
    bool seen = false;
    QString caption;
    QString start;
    // Turns null if the widget is deleted, so the comparison after the dialog has closed reads no
    // stale pointer.
    QPointer<QWidget> parent;
    const QString target = second;
    // Runs while click() below is still waiting for the dialog, so the locals captured by
    // reference are alive.
    onFolderDialog([&, target](QFileDialog *dialog) {
        seen = true;
        caption = dialog->windowTitle();
        start = dialog->directory().absolutePath();
        parent = dialog->parentWidget();
        if (accept) {
            dialog->setDirectory(target);
            dialog->selectFile(target);
            // QFileDialog makes accept() protected. Through QDialog it is public, and being
            // virtual it still runs the file dialog's own version.
            static_cast<QDialog *>(dialog)->accept();
        } else {
            dialog->reject();
        }
    });
    // Returns only when the dialog has closed, so the checks below see the final state.
    TestSupport::outputButton(&window)->click();

    QVERIFY(seen);
    QCOMPARE(caption, Texts::chooseOutputCaption());
    // The dialog must open in the folder set at present, not in a default one.
    QCOMPARE(start, first);
    QCOMPARE(parent.data(), &window);
    // Cancelling keeps the earlier folder in the button, the window and the settings alike.
    const QString expected = accept ? second : first;
    QCOMPARE(TestSupport::outputButton(&window)->text(), shownPath(expected));
    QCOMPARE(window.outputFolder(), expected);
    QCOMPARE(window.settingsStore()->value(Keys::outputFolder()).toString(), expected);
    QVERIFY(TestSupport::startButton(&window)->isEnabled());
}

void WindowTest::taskbarProgress()
{
#ifndef Q_OS_WIN
    QSKIP("the taskbar's progress is a Windows call; Linux has the launcher's signal (tst_beacon)");
#else
    // Every state the run shows, on the window's own button; under Wine, which has no Explorer's taskbar,
    // the calls must still succeed and leave the window alive.
    Window window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const auto handle = static_cast<std::uintptr_t>(window.winId());
    // Each state is sent with the same value, 500, and a failure names the state that caused it.
    for (int state : {1, 2, 3, 0})
        QVERIFY2(Desktop::setTaskbarProgress(handle, state, 500), qPrintable(QString::number(state)));
    QVERIFY(window.isVisible());
#endif
}

// The test class is declared in this source file, so its moc output has to be included here as
// well; QtTest finds the private slots through it.
ZORV_WIDGET_TEST_MAIN(WindowTest)
#include "tst_window.moc"
