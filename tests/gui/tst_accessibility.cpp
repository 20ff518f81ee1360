#include "core/filelist/filelist.h"
#include "core/texts.h"

#include "gui/accessibility.h"
#include "gui/appearance.h"
#include "gui/filerow.h"
#include "gui/filerowsview.h"
#include "gui/markup.h"
#include "gui/window.h"

#include "support/testmain.h"
#include "support/testsupport.h"
#include "support/widgetsupport.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Milliseconds, the upper limit for probing files and for what the encoder reports.
constexpr int patience = 60000;

// What the update handler saw: each event's kind and the interface it was about.
struct SeenEvent
{
    // The fields are copies, because the event belongs to its sender and can't be kept after the
    // handler returns. The value is filled in for ValueChanged and stays an invalid QVariant for
    // other kinds.
    QAccessible::Event type;
    QAccessible::Id id;
    QVariant value;
};
// Qt takes the update handler as a plain function without a context argument, so what it sees has
// to go where both it and the tests can reach it.
QList<SeenEvent> seenEvents;

void recordEvent(QAccessibleEvent *event)
{
    QVariant value;
    // Only an event of this type is a QAccessibleValueChangeEvent, so the cast has to stay behind
    // the check.
    if (event->type() == QAccessible::ValueChanged)
        value = static_cast<QAccessibleValueChangeEvent *>(event)->value();
    seenEvents << SeenEvent{event->type(), event->uniqueId(), value};
}

int countEvents(QAccessible::Event type, QAccessible::Id id)
{
    int count = 0;
    // Each comparison adds 0 or 1. Both the kind and the id must match, since other widgets send
    // events during a run too.
    for (const SeenEvent &event : qAsConst(seenEvents))
        count += event.type == type && event.id == id;
    return count;
}

// Later events overwrite earlier ones. With none for this id the result is -1, which lies outside
// the 0 to 100 an entry reports.
int lastValue(QAccessible::Id id)
{
    int value = -1;
    for (const SeenEvent &event : qAsConst(seenEvents)) {
        if (event.type == QAccessible::ValueChanged && event.id == id)
            value = event.value.toInt();
    }
    return value;
}

// The name is the widget's object name, searched for at any depth. Gives null when there is no
// such widget.
QAccessibleInterface *accessibleOf(QWidget *window, const QString &name)
{
    auto *widget = window->findChild<QWidget *>(name);
    return widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
}

// Everything a user can act on, found by walking the tree as assistive technology does: every node that can
// take the focus or offers an action must say what it is and what it is called. Returns the faults.
QStringList walk(QAccessibleInterface *node, const QString &path, int *interactive)
{
    QStringList faults;
    // Nothing below such a node can be asked for, so this branch of the walk ends here with one
    // fault.
    if (!node || !node->isValid())
        return {path + QStringLiteral(": invalid node")};
    const QAccessible::State state = node->state();
    const QAccessibleActionInterface *actions = node->actionInterface();
    const bool acts = state.focusable || (actions && !actions->actionNames().isEmpty());
    // An invisible node is neither counted nor faulted, but its children are still visited below.
    if (acts && !state.invisible) {
        ++*interactive;
        if (node->role() == QAccessible::NoRole)
            faults << path + QStringLiteral(": no role");
        // A name made of blanks says nothing to a listener, so it counts as missing.
        if (node->text(QAccessible::Name).trimmed().isEmpty())
            faults << path + QStringLiteral(": no name (role %1)").arg(node->role());
    }
    // The path records the index at each level: "window/0/2" is the third child of the window's
    // first child. That is what locates a fault in the tree.
    for (int i = 0; i < node->childCount(); ++i) {
        QAccessibleInterface *child = node->child(i);
        const QString where = path + QLatin1Char('/') + QString::number(i);
        // A gap in the children is a fault, but the walk goes on with the next one, so a single
        // run lists all it finds.
        if (!child) {
            faults << where + QStringLiteral(": missing child");
            continue;
        }
        // Assistive technology also moves upwards, so a child that can be reached from above must
        // know a parent.
        if (child->parent() == nullptr)
            faults << where + QStringLiteral(": no parent");
        faults << walk(child, where, interactive);
    }
    return faults;
}

} // namespace

// What a screen reader learns of the window, through Qt's own accessibility interfaces.
class AccessibilityTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void everyControlIsNamed();
    void labelledControls_data();
    void labelledControls();
    void outputButton();
    void plainText_data();
    void plainText();
    void listItems();
    void itemsFollowEntries();
    void progressDuringRun();
    void changeEvents();

private:
    void startRun(const QString &go);
    void openWindow(const QStringList &files);
    QAccessibleInterface *listInterface() const;

    // Shared by all the test functions and deleted with the test object. The copies and the "go"
    // file that tests make in it stay for later tests, which is why those tests remove old ones
    // first.
    QTemporaryDir media;
    // The three files differ in kind: picture and sound, sound alone, and a text file that just
    // bears a film's ending. Their paths are set in initTestCase().
    QString clip;
    QString sound;
    QString notMedia;
    std::unique_ptr<Window> window;
};

void AccessibilityTest::initTestCase()
{
    QVERIFY(media.isValid());
    clip = media.filePath(QStringLiteral("clip.mp4"));
    sound = media.filePath(QStringLiteral("sound.m4a"));
    notMedia = media.filePath(QStringLiteral("notes.mp4"));
    // The four seconds matter to startRun(), whose encoder reports one second done and so a
    // quarter.
    QVERIFY(TestSupport::makeMedia(clip, {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                          QStringLiteral("testsrc=size=160x120:rate=10:duration=4"),
                                          QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                          QStringLiteral("sine=duration=4"), QStringLiteral("-shortest")}));
    QVERIFY(TestSupport::makeMedia(sound, {QStringLiteral("-f"), QStringLiteral("lavfi"),
                                           QStringLiteral("-i"), QStringLiteral("sine=duration=1")}));
    QVERIFY(TestSupport::writeFile(notMedia, "plain words, not a film\n"));
}

void AccessibilityTest::init()
{
    // An earlier test may have left a fake ffmpeg in place through startRun().
    TestSupport::useRealTools();
    TestSupport::removeSettings();
    seenEvents.clear();
}

void AccessibilityTest::cleanup()
{
    // The handler goes before the window does, so the events of its destruction are not recorded.
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::setActive(false);
    window.reset();
    // Removed after the window is gone, so that anything it might save while closing is removed
    // too.
    TestSupport::removeSettings();
}

// Callers can rely on a visible window whose entries have been probed, in the order of the files
// given.
void AccessibilityTest::openWindow(const QStringList &files)
{
    window = std::make_unique<Window>();
    window->resize(900, 600);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // The result is compared with the number of files, so a file the window refused shows up here
    // and not as a wrong index later.
    QCOMPARE(window->appendFiles(files), files.size());
    FileList *list = TestSupport::fileList(window.get());
    // Probing goes on while the event loop runs, and descriptions are built from its results. A
    // file that is no media also ends up probed, with a message in place of its details.
    for (int i = 0; i < list->count(); ++i)
        QTRY_VERIFY_WITH_TIMEOUT(list->at(i).probed, patience);
}

// Qt keeps the interface and owns it; callers must not delete it, nor use it after the window is
// gone.
QAccessibleInterface *AccessibilityTest::listInterface() const
{
    return QAccessible::queryAccessibleInterface(TestSupport::rowsView(window.get()));
}

void AccessibilityTest::everyControlIsNamed()
{
    // One file of each kind, so the walk meets a row with picture and sound, one with sound alone
    // and one with an error.
    openWindow({clip, sound, notMedia});
    window->setOutputFolder(media.path());
    // The walk adds to this number through all its levels, so it has to start at 0. Without it, a
    // walk that reached nothing would pass for lack of faults. The 15 asked for below is 3 + 3 + 2
    // + 4 + 3.
    int interactive = 0;
    const QStringList faults =
        walk(QAccessible::queryAccessibleInterface(window.get()), QStringLiteral("window"), &interactive);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    // Three boxes, three sliders, the list and the frame rate, the list with its three entries, three
    // buttons.
    QVERIFY2(interactive >= 15, qPrintable(QString::number(interactive)));
}

void AccessibilityTest::labelledControls_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QAccessible::Role>("role");

    QTest::newRow("idle") << "idleCheck" << Texts::idleOption() << Texts::idleTooltip()
                          << QAccessible::CheckBox;
    QTest::newRow("mono") << "monoCheck" << Texts::monoOption() << Texts::monoTooltip()
                          << QAccessible::CheckBox;
    QTest::newRow("volume") << "volumeSlider" << Texts::volumeLabel() << Texts::volumeTooltip()
                            << QAccessible::Slider;
    QTest::newRow("loudness") << "loudnessCheck" << Texts::loudnessOption()
                              << Texts::loudnessTooltip().arg(-16) << QAccessible::CheckBox;
    QTest::newRow("audio") << "audioSlider" << Texts::audioQualityLabel() << Texts::audioQualityTooltip()
                           << QAccessible::Slider;
    QTest::newRow("video") << "videoSlider" << Texts::videoQualityLabel() << Texts::videoQualityTooltip()
                           << QAccessible::Slider;
    QTest::newRow("resolution") << "resolutionList" << Texts::resolutionLabel() << Texts::resolutionTooltip()
                                << QAccessible::ComboBox;
    QTest::newRow("frame rate") << "frameRateBox" << Texts::frameRateLabel() << Texts::frameRateTooltip()
                                << QAccessible::SpinBox;
    QTest::newRow("add") << "addButton" << Texts::addFiles() << QString() << QAccessible::Button;
    QTest::newRow("start") << "startButton" << Texts::startEncoding() << Texts::startTooltip()
                           << QAccessible::Button;
    QTest::newRow("list") << "fileRows" << Texts::fileList() << QString() << QAccessible::List;
}

void AccessibilityTest::labelledControls()
{
    QFETCH(QString, control);
    QFETCH(QString, name);
    QFETCH(QString, description);
    QFETCH(QAccessible::Role, role);

    // The window is not shown, as roles, names and relations are there without it.
    window = std::make_unique<Window>();
    QAccessibleInterface *node = accessibleOf(window.get(), control);
    QVERIFY(node);
    QCOMPARE(node->role(), role);
#ifdef Q_OS_UNIX
    // For AT-SPI Qt names a combo box by its value; the label reaches it through the relation below.
    if (role != QAccessible::ComboBox)
#endif
        QCOMPARE(node->text(QAccessible::Name), name);
    QCOMPARE(node->text(QAccessible::Description), description);
    // A label beside the control is tied to it, and a screen reader finds it as the control's label.
    const QList<QLabel *> labels = window->findChildren<QLabel *>();
    // Ties are checked just for labels whose text is the control's name. Where no label has that
    // text, the loop passes without comparing anything.
    for (QLabel *label : labels) {
        if (label->text() != name)
            continue;
        // The buddy is the tie in the widgets, and the relation below is what Qt makes of it for a
        // screen reader.
        QCOMPARE(label->buddy(), window->findChild<QWidget *>(control));
        const auto related = node->relations(QAccessible::Label);
        // Exactly one label: with two, a control could be announced under a name that belongs to
        // another.
        QCOMPARE(related.size(), 1);
        QCOMPARE(related.first().first->text(QAccessible::Name), name);
    }
}

void AccessibilityTest::outputButton()
{
    window = std::make_unique<Window>();
    QAccessibleInterface *node = accessibleOf(window.get(), QStringLiteral("outputButton"));
    QCOMPARE(node->text(QAccessible::Name), Texts::chooseOutput());
    QCOMPARE(node->text(QAccessible::Description), Texts::outputTooltip());
    // Once chosen, the button shows the folder in place of its name; a screen reader still hears the name.
    window->setOutputFolder(media.path());
    QCOMPARE(TestSupport::outputButton(window.get())->text(), shownPath(QDir(media.path()).absolutePath()));
    QCOMPARE(node->text(QAccessible::Name), Texts::chooseOutput());
    QCOMPARE(node->text(QAccessible::Description),
             QDir::toNativeSeparators(QDir(media.path()).absolutePath()));
}

void AccessibilityTest::plainText_data()
{
    QTest::addColumn<QString>("rich");
    QTest::addColumn<QString>("plain");

    QTest::newRow("plain stays") << "a < b"
                                 << "a < b";
    QTest::newRow("heading") << Markup::settingsHeading() << "تنظیمات";
    QTest::newRow("info line") << "<div style='color:#888'><b>Audio:</b> AAC LC / 1 CH</div>"
                               << "Audio: AAC LC / 1 CH";
    QTest::newRow("warning") << "<div><b>توجه:</b> خروجی</div>"
                             << "توجه: خروجی";
}

void AccessibilityTest::plainText()
{
    QFETCH(QString, rich);
    QFETCH(QString, plain);
    // The leading :: is needed, because inside the class the name plainText means this test
    // function.
    QCOMPARE(::plainText(rich), plain);
}

void AccessibilityTest::listItems()
{
    openWindow({clip, sound, notMedia});
    QAccessibleInterface *list = listInterface();
    QVERIFY(list);
    QCOMPARE(list->role(), QAccessible::List);
    QCOMPARE(list->childCount(), 3);
    const FileList *files = TestSupport::fileList(window.get());
    for (int i = 0; i < 3; ++i) {
        QAccessibleInterface *item = list->child(i);
        QVERIFY(item);
        const FileEntry &entry = files->at(i);
        QCOMPARE(item->role(), QAccessible::ListItem);
        // Parent and index must lead back to where the item was found, or moving from one item to
        // the next would lose its place.
        QCOMPARE(item->parent(), list);
        QCOMPARE(list->indexOfChild(item), i);
        QCOMPARE(item->text(QAccessible::Name), QFileInfo(entry.path).fileName());
        const QString description = item->text(QAccessible::Description);
        // The folder comes first, written with the platform's own separators. The file name is
        // left to the item's name.
        QVERIFY2(
            description.startsWith(QDir::toNativeSeparators(QFileInfo(entry.absolutePath).absolutePath())),
            qPrintable(description));
        // A "<" would mean that markup from the row's labels had got into the spoken text.
        QVERIFY2(!description.contains(QLatin1Char('<')), qPrintable(description));
        QCOMPARE(item->rect().size(), TestSupport::row(window.get(), i)->size());
        // No value before a run has touched the entry.
        QVERIFY(!item->valueInterface());
    }
    const QString clipText = list->child(0)->text(QAccessible::Description);
    QVERIFY2(clipText.contains(files->at(0).durationText), qPrintable(clipText));
    QVERIFY2(clipText.contains(QStringLiteral("\nVideo: H264")), qPrintable(clipText));
    QVERIFY2(clipText.contains(QStringLiteral("\nAudio: AAC")), qPrintable(clipText));
    // Checked first because endsWith() is true for an empty text, and the next comparison would
    // then prove nothing.
    QVERIFY(!files->at(2).message.isEmpty());
    QVERIFY(list->child(2)->text(QAccessible::Description).endsWith(files->at(2).message));
    // The item can delete its entry as the row's button does.
    QAccessibleActionInterface *actions = list->child(1)->actionInterface();
    QVERIFY(actions);
    QVERIFY(actions->actionNames().contains(Texts::deleteFile()));
    // Taken before the deletion, after which index 1 belongs to another entry.
    const quint64 soundId = files->at(1).id;
    actions->doAction(Texts::deleteFile());
    // An id that is no longer in the list has row -1.
    QCOMPARE(files->rowOf(soundId), -1);
    QCOMPARE(list->childCount(), 2);
    // The text file has moved up from index 2 to 1, and the item at that index must speak for it.
    QCOMPARE(list->child(1)->text(QAccessible::Name), QFileInfo(notMedia).fileName());

    auto *deleteButton =
        TestSupport::row(window.get(), 0)->findChild<QPushButton *>(QStringLiteral("deleteButton"));
    QCOMPARE(QAccessible::queryAccessibleInterface(deleteButton)->text(QAccessible::Name),
             Texts::deleteFile());
    // The button can't be reached with the keyboard, so the item's own action, used above, is the
    // way to delete for someone without a mouse.
    QCOMPARE(deleteButton->focusPolicy(), Qt::NoFocus);
}

void AccessibilityTest::itemsFollowEntries()
{
    // More entries than the view has widgets for: every one is an item, and an item stays with its entry
    // while the widgets move from entry to entry as the list scrolls.
    QStringList files;
    // The number is padded to two digits, which gives "copy 00.m4a" to "copy 39.m4a".
    for (int i = 0; i < 40; ++i) {
        files << media.filePath(QStringLiteral("copy %1.m4a").arg(i, 2, 10, QLatin1Char('0')));
        // QFile::copy does not overwrite, so a file left from before would make it fail.
        QFile::remove(files.last());
        QVERIFY(QFile::copy(sound, files.last()));
    }
    openWindow(files);
    FileRowsView *view = TestSupport::rowsView(window.get());
    QAccessibleInterface *list = listInterface();
    QCOMPARE(list->childCount(), 40);
    // The test depends on this: with a widget for each entry, none would have to move to another.
    QVERIFY(view->widgetCount() < 40);
    // This pointer is kept through the scrolling and compared again at the end, to show that the
    // item is not replaced when its row gets a widget.
    QAccessibleInterface *last = list->child(39);
    QCOMPARE(last->text(QAccessible::Name), QStringLiteral("copy 39.m4a"));
    QVERIFY(last->state().offscreen);
    QVERIFY(!list->child(0)->state().offscreen);
    // The id is what assistive technology knows an item by, so it has to outlast the entry's
    // scrolling out of view.
    const QAccessible::Id firstId = QAccessible::uniqueId(list->child(0));

    QScrollBar *bar = window->findChild<QScrollArea *>(QStringLiteral("fileList"))->verticalScrollBar();
    // The scroll range is known once the rows are laid out. Setting the value while the maximum is
    // still 0 would scroll nowhere.
    QTRY_VERIFY(bar->maximum() > 0);
    bar->setValue(bar->maximum());
    QTRY_VERIFY(!last->state().offscreen);
    QVERIFY(list->child(0)->state().offscreen);
    QCOMPARE(QAccessible::uniqueId(list->child(0)), firstId);
    QCOMPARE(list->child(39), last);
    QCOMPARE(last->text(QAccessible::Name), QStringLiteral("copy 39.m4a"));
    // A point on the last row is the last item.
    const QPoint centre = last->rect().center();
    // Both rect() and childAt() work in screen coordinates, so the point needs no conversion.
    QCOMPARE(list->childAt(centre.x(), centre.y()), last);
}

// Stops short of pressing the start button: callers do that once they have checked or prepared the
// idle window. The "go" file is removed first because both callers use the same path, and one left
// from the other test would release the encoder at once.
void AccessibilityTest::startRun(const QString &go)
{
    // An encoder that reports a quarter of the four-second clip, waits for the test, and fails.
    QFile::remove(go);
    // Just ffmpeg is replaced. The real ffprobe still reads the clip's length, and 1 second of 4
    // gives the 25 that the callers wait for.
    TestSupport::useFakeProgram(
        QStringLiteral("ffmpeg"),
        "stderr \"frame=    1 size=0kB time=00:00:01.00 bitrate=1.0kbits/s speed=1x\\r\"\n"
        "wait-for " +
            TestSupport::fakeWord(go) + "\nexit 1\n");
    openWindow({clip});
    window->setOutputFolder(media.path());
}

void AccessibilityTest::progressDuringRun()
{
    const QString go = media.filePath(QStringLiteral("go"));
    startRun(go);
    QAccessibleInterface *item = listInterface()->child(0);
    QVERIFY(!item->valueInterface());
    // The window is a window by the name the system shows for it: the program's while idle, when its own
    // title is empty, and the run's places while it runs.
    QAccessibleInterface *frame = QAccessible::queryAccessibleInterface(window.get());
    QCOMPARE(frame->role(), QAccessible::Window);
    // This check and the next make the comparison after them mean something: the title is empty
    // and the display name is not, so the name can't have come from the title.
    QVERIFY(window->windowTitle().isEmpty());
    QVERIFY(!QGuiApplication::applicationDisplayName().isEmpty());
    QCOMPARE(frame->text(QAccessible::Name), QGuiApplication::applicationDisplayName());
    TestSupport::startButton(window.get())->click();
    QVERIFY(window->isRunning());
    // The list has a single entry, so both places of the title are filled with 1.
    QTRY_COMPARE(frame->text(QAccessible::Name), Texts::runningWindowTitle().arg(QStringLiteral("1")).arg(1));
    // The value interface is null until the run has touched the entry, so it is tested before it
    // is used, on each try.
    QTRY_VERIFY_WITH_TIMEOUT(item->valueInterface() && item->valueInterface()->currentValue().toInt() == 25,
                             patience);
    QCOMPARE(item->valueInterface()->minimumValue().toInt(), 0);
    QCOMPARE(item->valueInterface()->maximumValue().toInt(), 100);
    QCOMPARE(item->text(QAccessible::Value), QStringLiteral("25"));
    // The file's existence releases the encoder, which then exits with 1 and so fails.
    QVERIFY(TestSupport::writeFile(go, "go"));
    QTRY_VERIFY_WITH_TIMEOUT(!window->isRunning(), patience);
    QCOMPARE(frame->text(QAccessible::Name), QGuiApplication::applicationDisplayName());
    // The failure is added as a line of its own at the end of the description, where the item had
    // only details before.
    QVERIFY2(item->text(QAccessible::Description).endsWith(QLatin1Char('\n') + Texts::encoderFailed()),
             qPrintable(item->text(QAccessible::Description)));
}

void AccessibilityTest::changeEvents()
{
    // Qt hands events to an update handler only while a platform bridge is active, which the offscreen
    // platform has none of: with xcb and QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 on a session bus, or on Windows
    // with a client listening, this runs.
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        QSKIP("the offscreen platform has no accessibility bridge");
    // A bridge comes up once it has reached its bus.
    if (!QTest::qWaitFor([] { return QAccessible::isActive(); }))
        QSKIP("no assistive technology bridge became active");
    const QString go = media.filePath(QStringLiteral("go"));
    startRun(go);
    QAccessibleInterface *item = listInterface()->child(0);
    const QAccessible::Id id = QAccessible::uniqueId(item);
    // The focus widget is known to the application only while its window is active, so this comes
    // before setFocus().
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QWidget *focused = TestSupport::startButton(window.get());
    focused->setFocus();
    // Installed after the window is set up and the focus is placed, so what is recorded belongs to
    // the run and not to the preparation.
    QAccessible::installUpdateHandler(recordEvent);

    TestSupport::startButton(window.get())->click();
    QTRY_VERIFY_WITH_TIMEOUT(countEvents(QAccessible::ValueChanged, id) > 0, patience);
    // Other values may be sent before the quarter is reached, so the newest one is awaited instead
    // of the first.
    QTRY_COMPARE(lastValue(id), 25);
    // The news came without taking the focus from where the user left it.
    QCOMPARE(QApplication::focusWidget(), focused);
    QVERIFY(TestSupport::writeFile(go, "go"));
    // The encoder's failure changes the entry's text, and the item has to announce that.
    QTRY_VERIFY_WITH_TIMEOUT(countEvents(QAccessible::DescriptionChanged, id) > 0, patience);
    // Asked last, so it covers the whole run: neither progress nor failure may have moved the
    // focus to the item.
    QCOMPARE(countEvents(QAccessible::Focus, id), 0);
}

ZORV_WIDGET_TEST_MAIN(AccessibilityTest)
#include "tst_accessibility.moc"
