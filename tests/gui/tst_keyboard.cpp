#include "core/filelist/filelist.h"
#include "core/texts.h"
#include "core/tools/tools.h"

#include "gui/filerow.h"
#include "gui/filerowsview.h"
#include "gui/messagedialog.h"
#include "gui/window.h"

#include "support/testmain.h"
#include "support/testsupport.h"
#include "support/widgetsupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

namespace {

constexpr int patience = 60000;
// Several times as many rows as the view shows.
constexpr int listLength = 24;

const QStringList tabOrder{
    QStringLiteral("idleCheck"),    QStringLiteral("testCheck"),      QStringLiteral("monoCheck"),
    QStringLiteral("volumeSlider"), QStringLiteral("loudnessCheck"),  QStringLiteral("audioSlider"),
    QStringLiteral("videoSlider"),  QStringLiteral("resolutionList"), QStringLiteral("frameRateBox"),
    QStringLiteral("fileRows"),     QStringLiteral("addButton"),      QStringLiteral("outputButton"),
    QStringLiteral("startButton"),  QStringLiteral("whenDoneBox")};

// The named widget that has the focus, or the inner part's owner (the spin box's line edit).
QString focusedName()
{
    for (QWidget *widget = QApplication::focusWidget(); widget; widget = widget->parentWidget()) {
        if (tabOrder.contains(widget->objectName()))
            return widget->objectName();
    }
    return QStringLiteral("(none)");
}

// Rejects the file dialog that the next modal loop opens, after noting its caption.
void onFileDialog(QString *caption)
{
    TestSupport::whenIdle([caption] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        *caption = dialog->windowTitle();
        dialog->reject();
    });
}

} // namespace

// The window from the keyboard alone.
class KeyboardTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void tabOrderFollowsReading();
    void noMarkAtStart();
    void rowForKey_data();
    void rowForKey();
    void keysWalkTheList_data();
    void keysWalkTheList();
    void deleteKey_data();
    void deleteKey();
    void emptyListLeavesTheChain();
    void controlOOpensAddDialog();
    void windowKeys();
    void aboutDialog();
    void enterPressesButton_data();
    void enterPressesButton();
    void focusMarks_data();
    void focusMarks();

private:
    void openWindow(int entries);
    FileRowsView *view() const { return TestSupport::rowsView(window.get()); }
    FileList *list() const { return TestSupport::fileList(window.get()); }

    QTemporaryDir media;
    QStringList files;
    std::unique_ptr<Window> window;
};

void KeyboardTest::initTestCase()
{
    QVERIFY(media.isValid());
    files = TestSupport::soundCopies(media.path(), listLength);
    QCOMPARE(files.size(), listLength);
}

void KeyboardTest::init()
{
    TestSupport::useRealTools();
    TestSupport::removeSettings();
}

void KeyboardTest::cleanup()
{
    window.reset();
    TestSupport::removeSettings();
}

void KeyboardTest::openWindow(int entries)
{
    window = std::make_unique<Window>();
    QVERIFY(TestSupport::showListing(window.get(), files.mid(0, entries), patience));
    // The list takes the height of the last probe's change in a layout pass of its own: keys pressed before
    // it would scroll against the old height.
    QTRY_COMPARE(view()->height(), view()->minimumSizeHint().height());
}

void KeyboardTest::tabOrderFollowsReading()
{
    openWindow(3);
    window->setOutputFolder(media.path());
    window->findChild<QWidget *>(tabOrder.first())->setFocus(Qt::TabFocusReason);
    QCOMPARE(focusedName(), tabOrder.first());
    for (int i = 1; i <= tabOrder.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(focusedName(), tabOrder.at(i % tabOrder.size()));
    }
    for (int i = tabOrder.size() - 1; i >= 0; --i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(focusedName(), tabOrder.at(i));
    }
    // Within the list Tab does not go from row to row: the rows' buttons are out of the chain.
    view()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(view(), Qt::Key_Tab);
    QCOMPARE(focusedName(), QStringLiteral("addButton"));
}

void KeyboardTest::noMarkAtStart()
{
    // The window opens with no control marked, as it did before it could be used from the keyboard: a mouse
    // user sees nothing new. The first Tab then reaches the first control in reading order, marked.
    openWindow(2);
    QVERIFY(!window->testAttribute(Qt::WA_KeyboardFocusChange));
    QCOMPARE(focusedName(), QStringLiteral("(none)"));
    QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
    QTest::keyClick(target, Qt::Key_Tab);
    QCOMPARE(focusedName(), tabOrder.first());
    QVERIFY(window->testAttribute(Qt::WA_KeyboardFocusChange));
}

void KeyboardTest::rowForKey_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");

    // Rows 100 high from 10 on, a page of 350: three rows and a half.
    QTest::newRow("down") << int(Qt::Key_Down) << 3 << 4;
    QTest::newRow("down at the end") << int(Qt::Key_Down) << 9 << 9;
    QTest::newRow("up") << int(Qt::Key_Up) << 3 << 2;
    QTest::newRow("up at the top") << int(Qt::Key_Up) << 0 << 0;
    QTest::newRow("home") << int(Qt::Key_Home) << 6 << 0;
    QTest::newRow("end") << int(Qt::Key_End) << 2 << 9;
    QTest::newRow("page down") << int(Qt::Key_PageDown) << 1 << 4;
    QTest::newRow("page down near the end") << int(Qt::Key_PageDown) << 8 << 9;
    QTest::newRow("page up") << int(Qt::Key_PageUp) << 6 << 3;
    QTest::newRow("page up near the top") << int(Qt::Key_PageUp) << 2 << 0;
    QTest::newRow("other key") << int(Qt::Key_A) << 4 << -1;
}

void KeyboardTest::rowForKey()
{
    QFETCH(int, key);
    QFETCH(int, from);
    QFETCH(int, to);
    std::vector<int> tops;
    for (int i = 0; i < 10; ++i)
        tops.push_back(10 + 100 * i);
    QCOMPARE(FileRowsView::rowForKey(key, from, tops, 350), to);
    // A page shorter than a row still moves one row.
    if (key == Qt::Key_PageDown && from < 9)
        QCOMPARE(FileRowsView::rowForKey(key, from, tops, 20), from + 1);
}

void KeyboardTest::keysWalkTheList_data()
{
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<int>("row");
    // The key that then leaves the list.
    QTest::addColumn<int>("leave");

    QList<int> downs;
    for (int i = 0; i < listLength - 1; ++i)
        downs << Qt::Key_Down;
    QTest::newRow("down to the last") << downs << listLength - 1 << int(Qt::Key_Tab);
    QTest::newRow("end") << QList<int>{Qt::Key_End} << listLength - 1 << int(Qt::Key_Tab);
    QTest::newRow("end, up") << QList<int>{Qt::Key_End, Qt::Key_Up} << listLength - 2 << int(Qt::Key_Backtab);
    QTest::newRow("end, home") << QList<int>{Qt::Key_End, Qt::Key_Home} << 0 << int(Qt::Key_Tab);
    QTest::newRow("page down twice") << QList<int>{Qt::Key_PageDown, Qt::Key_PageDown} << -1
                                     << int(Qt::Key_Backtab);
}

void KeyboardTest::keysWalkTheList()
{
    QFETCH(QList<int>, keys);
    QFETCH(int, row);
    QFETCH(int, leave);
    openWindow(listLength);
    QScrollBar *bar = window->findChild<QScrollArea *>(QStringLiteral("fileList"))->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    TestSupport::addButton(window.get())->setFocus(Qt::TabFocusReason);
    QTest::keyClick(TestSupport::addButton(window.get()), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), view());
    QCOMPARE(view()->currentEntry(), list()->at(0).id);
    for (int key : keys)
        QTest::keyClick(view(), Qt::Key(key));
    const int current = list()->rowOf(view()->currentEntry());
    if (row >= 0) {
        QCOMPARE(current, row);
    } else {
        // Two pages on: well past the first screenful, short of the end.
        QVERIFY2(current > 4 && current < listLength - 1, qPrintable(QString::number(current)));
    }
    QCOMPARE(QApplication::focusWidget(), view());
    // The current row is in sight, with its widget.
    QWidget *viewport = window->findChild<QScrollArea *>(QStringLiteral("fileList"))->viewport();
    QTRY_VERIFY(view()->showsEntry(view()->currentEntry()));
    const QRect inViewport(view()->mapTo(viewport, view()->entryRect(current).topLeft()),
                           view()->entryRect(current).size());
    QVERIFY2(viewport->rect().contains(inViewport), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                   .arg(inViewport.x())
                                                                   .arg(inViewport.y())
                                                                   .arg(inViewport.width())
                                                                   .arg(inViewport.height())));
    // At the last row the list has scrolled to its end, give or take the gap below the row.
    if (current == listLength - 1)
        QVERIFY(bar->value() >= bar->maximum() - FileRowsView::margin);
    if (current == 0)
        QCOMPARE(bar->value(), 0);
    // Leaving the list either way leaves it where it was, the current row in sight for the way back.
    const int scrolled = bar->value();
    QTest::keyClick(view(), Qt::Key(leave), leave == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
    QCOMPARE(focusedName(),
             leave == Qt::Key_Backtab ? QStringLiteral("frameRateBox") : QStringLiteral("addButton"));
    QCOMPARE(bar->value(), scrolled);
}

void KeyboardTest::deleteKey_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("next");

    // The entry that takes the removed one's place becomes current; at the end, the one above.
    QTest::newRow("first") << 0 << 0;
    QTest::newRow("middle") << 1 << 1;
    QTest::newRow("last") << 2 << 1;
}

void KeyboardTest::deleteKey()
{
    QFETCH(int, from);
    QFETCH(int, next);
    openWindow(3);
    const quint64 removed = list()->at(from).id;
    view()->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < from; ++i)
        QTest::keyClick(view(), Qt::Key_Down);
    QCOMPARE(view()->currentEntry(), removed);
    QTest::keyClick(view(), Qt::Key_Delete);
    QCOMPARE(list()->count(), 2);
    QCOMPARE(list()->rowOf(removed), -1);
    QCOMPARE(list()->rowOf(view()->currentEntry()), next);
    QCOMPARE(QApplication::focusWidget(), view());
    // Keys with a modifier are not the list's.
    QTest::keyClick(view(), Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(list()->count(), 2);
}

void KeyboardTest::emptyListLeavesTheChain()
{
    openWindow(1);
    QCOMPARE(view()->focusPolicy(), Qt::TabFocus);
    view()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(view(), Qt::Key_Delete);
    QCOMPARE(list()->count(), 0);
    QCOMPARE(view()->focusPolicy(), Qt::NoFocus);
    QCOMPARE(focusedName(), QStringLiteral("addButton"));
    QCOMPARE(view()->currentEntry(), quint64(0));
}

void KeyboardTest::controlOOpensAddDialog()
{
    openWindow(0);
    QString caption;
    onFileDialog(&caption);
    QTest::keyClick(window.get(), Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(caption, Texts::addFilesCaption());

    // Not while a run goes on, when the add button cannot be pressed either.
    caption.clear();
    QTemporaryDir runFolder;
    QVERIFY(TestSupport::startHangingRun(window.get(), runFolder.path()));
    QVERIFY(!TestSupport::addButton(window.get())->isEnabled());
    onFileDialog(&caption);
    QTest::keyClick(window.get(), Qt::Key_O, Qt::ControlModifier);
    QCoreApplication::processEvents();
    QCOMPARE(caption, QString());
}

void KeyboardTest::windowKeys()
{
    openWindow(1);
    window->setClickClock([now = qint64(0)]() mutable { return now += Window::clickGuardMs; });
    // Without an output folder F5 does nothing, as the start button cannot be pressed.
    QTest::keyClick(window.get(), Qt::Key_F5);
    QVERIFY(!window->isRunning());
    window->setOutputFolder(media.path());
    QTest::keyClick(window.get(), Qt::Key_F5);
    QVERIFY(window->isRunning());
    // Ctrl+Q during a run asks, as the close button does.
    QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
    QVERIFY(window->isVisible());
    QTRY_VERIFY(window->findChild<MessageDialog *>());
    MessageDialog *question = window->findChild<MessageDialog *>();
    QVERIFY(TestSupport::dialogButton(question, Texts::closeProgram()));
    TestSupport::dialogButton(question, Texts::continueEncoding())->click();
    QTest::keyClick(window.get(), Qt::Key_F5);
    QVERIFY(!window->isRunning());
    // Idle, it closes at once.
    QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
    QVERIFY(!window->isVisible());
}

void KeyboardTest::aboutDialog()
{
    openWindow(0);
    QTest::keyClick(window.get(), Qt::Key_F1);
    QTRY_VERIFY_WITH_TIMEOUT(window->findChild<MessageDialog *>(), patience);
    auto *dialog = window->findChild<MessageDialog *>();
    QVERIFY(dialog->isVisible());
    const QString text = dialog->findChild<QLabel *>()->text();
    QProcess ffmpeg;
    ffmpeg.start(TestSupport::systemTool(QStringLiteral("ffmpeg")), {QStringLiteral("-version")});
    QVERIFY(ffmpeg.waitForFinished(patience));
    const QString version = Tools::versionFrom(ffmpeg.readAllStandardOutput());
    QVERIFY(!version.isEmpty());
    for (const QString &part : {QStringLiteral("ZorvEncoder"), QCoreApplication::applicationVersion(),
                                QStringLiteral("GPL-3.0-or-later"), QStringLiteral("OFL"), version,
                                QDir::toNativeSeparators(TestSupport::settingsPath()).toHtmlEscaped()})
        QVERIFY2(text.contains(part), qPrintable(part));
    // A second F1 while it is open makes no second dialog.
    QTest::keyClick(dialog, Qt::Key_F1);
    QCoreApplication::processEvents();
    QCOMPARE(window->findChildren<MessageDialog *>().size(), 1);
    QTest::keyClick(dialog, Qt::Key_Escape);
    QTRY_VERIFY(!window->findChild<MessageDialog *>());
    // The intro's link opens it too.
    QLabel *intro = window->findChild<QLabel *>(QStringLiteral("introLabel"));
    QVERIFY(intro->text().contains(QStringLiteral("href='about'")));
    emit intro->linkActivated(QStringLiteral("about"));
    QTRY_VERIFY_WITH_TIMEOUT(window->findChild<MessageDialog *>(), patience);
}

void KeyboardTest::enterPressesButton_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("return") << int(Qt::Key_Return);
    QTest::newRow("enter") << int(Qt::Key_Enter);
    QTest::newRow("space") << int(Qt::Key_Space);
}

void KeyboardTest::enterPressesButton()
{
    QFETCH(int, key);
    // Under Wine the simulated keypad Enter opens the dialog but the test then waits until it times out;
    // why is not known yet. Return, Space and the other keys do run there.
    if (key == Qt::Key_Enter && TestSupport::underWine())
        QSKIP("under Wine this case waits on the add dialog until it times out");
    openWindow(0);
    QPushButton *add = TestSupport::addButton(window.get());
    add->setFocus(Qt::TabFocusReason);
    QString caption;
    onFileDialog(&caption);
    QTest::keyClick(add, Qt::Key(key));
    QTRY_COMPARE(caption, Texts::addFilesCaption());
}

void KeyboardTest::focusMarks_data()
{
    QTest::addColumn<QString>("name");
    for (const QString &name : tabOrder)
        QTest::newRow(qPrintable(name)) << name;
}

void KeyboardTest::focusMarks()
{
    // Whatever has the focus looks different from when it has not, so that a keyboard user sees where it is.
    QFETCH(QString, name);
    openWindow(2);
    window->setOutputFolder(media.path());
    QWidget *widget = window->findChild<QWidget *>(name);
    QWidget *other =
        window->findChild<QWidget *>(name == tabOrder.first() ? tabOrder.last() : tabOrder.first());
    other->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(!widget->hasFocus());
    const QImage before = widget->grab().toImage();
    widget->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(widget->hasFocus());
    QVERIFY(widget->grab().toImage() != before);
}

ZORV_WIDGET_TEST_MAIN(KeyboardTest)
#include "tst_keyboard.moc"
