/*
 * Opens real windows and checks the encoding settings inside them: the ranges and defaults of the
 * controls, how they take focus, where their texts and tooltips sit, and what a change does.
 * Controls are found by object name, and a change is followed from the widget into the current
 * settings and the settings store. Two rules between controls are covered as well: the note that
 * depends on resolution and frame rate, and loudness switching off the volume boost. A window
 * picks up stored settings when it is built, so a test that needs a settings file writes it before
 * creating its Window.
 */
#include "core/settings/settingskeys.h"
#include "core/settings/settingsstore.h"
#include "core/texts.h"

#include "gui/markup.h"
#include "gui/window.h"

#include "support/testmain.h"
#include "support/testsupport.h"
#include "support/widgetsupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QToolTip>

// Qt Test runs each private slot as a test, except init, cleanup and the slots ending in _data. A
// _data slot fills the table for the test whose name it extends, and that test then runs once per
// row.
class SettingsPanelTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every data row, not just once per test. The defaults expected below, such as
    // 1024 for the resolution or -16 for the loudness target, hold only while no settings file is
    // left from an earlier row.
    void init();
    void cleanup();

    void resolutionEntries();
    void focus();
    void tooltips_data();
    void tooltips();
    void sliderChange_data();
    void sliderChange();
    void warningNote_data();
    void warningNote();
    void loudnessReplacesBoost_data();
    void loudnessReplacesBoost();
};

void SettingsPanelTest::init()
{
    TestSupport::useRealTools();
    TestSupport::removeSettings();
}

void SettingsPanelTest::cleanup()
{
    // The tooltip belongs to the application, not to a window, so it can outlive the Window that
    // raised it. Left showing, it could satisfy the visibility check in the next sliderChange row.
    QToolTip::hideText();
    TestSupport::removeSettings();
}

void SettingsPanelTest::resolutionEntries()
{
    Window window;
    auto *list = window.findChild<QComboBox *>(QStringLiteral("resolutionList"));
    QVERIFY(list);
    QCOMPARE(list->count(), 21);
    QVERIFY(!list->isEditable());
    // The widths fall in steps of 64 from 1920 at index 0 to 640 at index 20; index 14 gives 1920
    // - 896 = 1024.
    for (int i = 0; i < list->count(); ++i)
        QCOMPARE(list->itemText(i), QString::number(1920 - 64 * i));
    QCOMPARE(list->itemText(14), QStringLiteral("1024"));
    // With no settings file, this is the default choice.
    QCOMPARE(list->currentText(), QStringLiteral("1024"));

    auto *rate = window.findChild<QSpinBox *>(QStringLiteral("frameRateBox"));
    QCOMPARE(rate->minimum(), 10);
    QCOMPARE(rate->maximum(), 24);
    QVERIFY(rate->prefix().isEmpty());
    QVERIFY(rate->suffix().isEmpty());
}

void SettingsPanelTest::focus()
{
    // Every control is reached with Tab; only the box that is typed into takes the focus from a click, so
    // that a click elsewhere leaves no focus mark.
    Window window;
    for (const char *name : {"idleCheck", "testCheck", "monoCheck", "volumeSlider", "loudnessCheck",
                             "audioSlider", "videoSlider", "resolutionList"}) {
        // The policy is compared for equality, so a control that also took focus from clicks or
        // the wheel would fail. The name is the failure message, as the loop would otherwise not
        // tell which control it was.
        auto *widget = window.findChild<QWidget *>(QString::fromLatin1(name));
        QVERIFY2(widget && widget->focusPolicy() == Qt::TabFocus, name);
    }
    auto *rate = window.findChild<QWidget *>(QStringLiteral("frameRateBox"));
    // Tested bit by bit, unlike the controls above: a policy that adds more, such as the wheel,
    // passes too.
    QVERIFY(rate->focusPolicy() & Qt::TabFocus);
    QVERIFY(rate->focusPolicy() & Qt::ClickFocus);
}

void SettingsPanelTest::tooltips_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("tooltip");

    // Check boxes carry their own text and tooltip; the other rows have them on the label beside the control.
    QTest::newRow("idle") << "idleCheck" << Texts::idleOption() << Texts::idleTooltip();
    QTest::newRow("test") << "testCheck" << Texts::testOption() << Texts::testTooltip();
    QTest::newRow("mono") << "monoCheck" << Texts::monoOption() << Texts::monoTooltip();
    QTest::newRow("volume") << "volumeSlider" << Texts::volumeLabel() << Texts::volumeTooltip();
    // The text has a placeholder for the loudness target, filled here with the default.
    QTest::newRow("loudness") << "loudnessCheck" << Texts::loudnessOption()
                              << Texts::loudnessTooltip().arg(-16);
    QTest::newRow("audio quality") << "audioSlider" << Texts::audioQualityLabel()
                                   << Texts::audioQualityTooltip();
    QTest::newRow("video quality") << "videoSlider" << Texts::videoQualityLabel()
                                   << Texts::videoQualityTooltip();
    QTest::newRow("resolution") << "resolutionList" << Texts::resolutionLabel() << Texts::resolutionTooltip();
    QTest::newRow("frame rate") << "frameRateBox" << Texts::frameRateLabel() << Texts::frameRateTooltip();
}

void SettingsPanelTest::tooltips()
{
    QFETCH(QString, control);
    QFETCH(QString, label);
    QFETCH(QString, tooltip);

    Window window;
    auto *widget = window.findChild<QWidget *>(control);
    QVERIFY(widget);
    // The name is looked up in the whole window, so this makes sure the control found is one in
    // the panel.
    QVERIFY(TestSupport::settingsPanel(&window)->isAncestorOf(widget));
    if (auto *box = qobject_cast<QCheckBox *>(widget)) {
        QCOMPARE(box->text(), label);
        QCOMPARE(box->toolTip(), tooltip);
        return;
    }
    // The control must have no tooltip of its own, so that the label stays the one place for it.
    QVERIFY(widget->toolTip().isEmpty());
    auto *form = qobject_cast<QFormLayout *>(TestSupport::settingsPanel(&window)->layout());
    QVERIFY(form);
    // The label is found through the form row, which works only while the control itself is the
    // row's field.
    auto *rowLabel = qobject_cast<QLabel *>(form->labelForField(widget));
    QVERIFY(rowLabel);
    QCOMPARE(rowLabel->text(), label);
    QCOMPARE(rowLabel->toolTip(), tooltip);
}

void SettingsPanelTest::sliderChange_data()
{
    QTest::addColumn<QString>("slider");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("key");

    // Each value differs from the slider's default (0, 14 and 14), because QSlider signals nothing
    // when set to the value it already has.
    QTest::newRow("volume") << "volumeSlider" << 200 << 150 << Keys::volumeBoost();
    QTest::newRow("audio quality") << "audioSlider" << 20 << 3 << Keys::audioQuality();
    QTest::newRow("video quality") << "videoSlider" << 20 << 19 << Keys::videoQuality();
}

void SettingsPanelTest::sliderChange()
{
    QFETCH(QString, slider);
    QFETCH(int, maximum);
    QFETCH(int, value);
    QFETCH(QString, key);

    Window window;
    auto *control = window.findChild<QSlider *>(slider);
    QVERIFY(control);
    QCOMPARE(control->orientation(), Qt::Horizontal);
    QCOMPARE(control->minimum(), 0);
    QCOMPARE(control->maximum(), maximum);
    // Opening the window must not write defaults to the store. The key found later therefore comes
    // from the change alone.
    QVERIFY(!window.settingsStore()->contains(key));

    control->setValue(value);
    const int members[] = {TestSupport::currentSettings(&window).volumeBoost,
                           TestSupport::currentSettings(&window).audioQuality,
                           TestSupport::currentSettings(&window).videoQuality};
    // Picks which of the three members should have moved; the other two must still hold their
    // defaults, which catches a slider wired to the wrong setting.
    const int changed = key == Keys::volumeBoost() ? 0 : key == Keys::audioQuality() ? 1 : 2;
    const int defaults[] = {0, 14, 14};
    for (int i = 0; i < 3; ++i)
        QCOMPARE(members[i], i == changed ? value : defaults[i]);
    QCOMPARE(window.settingsStore()->value(key).toInt(), value);
    // Setting the value from code is enough to raise the tooltip; no mouse is involved.
    QVERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), QString::number(value));
}

void SettingsPanelTest::warningNote_data()
{
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("frameRate");
    QTest::addColumn<bool>("shown");

    // The pairs sit close to where the note appears: at 1280 it turns between 16 and 17 frames, at
    // 1088 somewhere between 22 and 24. At 1920 even the lowest rate, 10, shows it.
    const struct
    {
        const char *entry;
        int frameRate;
        bool shown;
    } cases[] = {{"1024", 24, false}, {"1088", 24, true}, {"1088", 22, false},
                 {"1280", 16, false}, {"1280", 17, true}, {"1920", 10, true}};
    // Every pair runs twice, once read from the settings file and once chosen in the controls.
    for (bool stored : {false, true}) {
        for (const auto &c : cases) {
            QTest::addRow("%s at %d, %s", c.entry, c.frameRate, stored ? "stored" : "chosen")
                << stored << QString::fromLatin1(c.entry) << c.frameRate << c.shown;
        }
    }
}

void SettingsPanelTest::warningNote()
{
    QFETCH(bool, stored);
    QFETCH(QString, entry);
    QFETCH(int, frameRate);
    QFETCH(bool, shown);

    // The file holds the list index, not the width: 1088 gives (1920 - 1088) / 64 = 13.
    const int index = (1920 - entry.toInt()) / 64;
    if (stored)
        TestSupport::writeSettings("[conf]\nvrez=" + QByteArray::number(index) +
                                   "\nrate=" + QByteArray::number(frameRate) + "\n");
    Window window;
    auto *note = window.findChild<QLabel *>(QStringLiteral("warningNote"));
    auto *list = window.findChild<QComboBox *>(QStringLiteral("resolutionList"));
    auto *rate = window.findChild<QSpinBox *>(QStringLiteral("frameRateBox"));
    QVERIFY(note && list && rate);
    QCOMPARE(note->text(), Markup::warningNote());
    QVERIFY(note->wordWrap());
    if (!stored) {
        // From the opposite state, so that the note has to change.
        list->setCurrentIndex(shown ? 14 : 0);
        rate->setValue(shown ? 24 : 10);
        // The window is never shown here, so isVisible() would be false throughout; isHidden()
        // tells the note's own state.
        QCOMPARE(note->isHidden(), shown);
        list->setCurrentIndex(list->findText(entry));
        rate->setValue(frameRate);
    }
    QCOMPARE(list->currentText(), entry);
    QCOMPARE(rate->value(), frameRate);
    QCOMPARE(!note->isHidden(), shown);

    // Nothing but the resolution and the frame rate moves the note.
    window.findChild<QCheckBox *>(QStringLiteral("testCheck"))->toggle();
    window.findChild<QCheckBox *>(QStringLiteral("monoCheck"))->toggle();
    window.findChild<QSlider *>(QStringLiteral("volumeSlider"))->setValue(200);
    window.findChild<QSlider *>(QStringLiteral("videoSlider"))->setValue(0);
    window.findChild<QSlider *>(QStringLiteral("audioSlider"))->setValue(20);
    QCOMPARE(!note->isHidden(), shown);
}

void SettingsPanelTest::loudnessReplacesBoost_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("on");
    QTest::addColumn<int>("lufs");

    QTest::newRow("no file") << QByteArray() << false << -16;
    QTest::newRow("stored on") << QByteArray("[conf]\nloud=true\nauda=50\n") << true << -16;
    QTest::newRow("stored on, other target") << QByteArray("[conf]\nloud=yes\nlufs=-20\n") << true << -20;
    // The stored -3 is expected to come out as -10, and the tooltip must show that limited value
    // even with loudness off.
    QTest::newRow("stored off, target out of range")
        << QByteArray("[conf]\nloud=false\nlufs=-3\n") << false << -10;
}

void SettingsPanelTest::loudnessReplacesBoost()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, on);
    QFETCH(int, lufs);

    // An empty array means no file at all, as init() has removed it.
    if (!file.isEmpty())
        TestSupport::writeSettings(file);
    Window window;
    auto *box = window.findChild<QCheckBox *>(QStringLiteral("loudnessCheck"));
    auto *volume = window.findChild<QSlider *>(QStringLiteral("volumeSlider"));
    QVERIFY(box && volume);
    auto *form = qobject_cast<QFormLayout *>(TestSupport::settingsPanel(&window)->layout());
    QWidget *volumeLabel = form->labelForField(volume);
    QVERIFY(volumeLabel);
    // Right under the boost it replaces.
    int volumeRow = -1, boxRow = -1;
    // getWidgetPosition() needs somewhere to put the role; only the rows are compared.
    QFormLayout::ItemRole role;
    form->getWidgetPosition(volume, &volumeRow, &role);
    form->getWidgetPosition(box, &boxRow, &role);
    QCOMPARE(boxRow, volumeRow + 1);
    QCOMPARE(box->toolTip(), Texts::loudnessTooltip().arg(lufs));
    QVERIFY(box->toolTip().contains(QString::number(lufs) + QStringLiteral(" LUFS")));

    QCOMPARE(box->isChecked(), on);
    QCOMPARE(TestSupport::currentSettings(&window).loudness, on);
    QCOMPARE(TestSupport::currentSettings(&window).lufs, lufs);
    QCOMPARE(volume->isEnabled(), !on);
    QCOMPARE(volumeLabel->isEnabled(), !on);

    // Starts with the opposite state so that the first step is a real change, and ends on the
    // stored one, which the checks after the loop rely on.
    for (const bool next : {!on, on}) {
        box->setChecked(next);
        QCOMPARE(TestSupport::currentSettings(&window).loudness, next);
        QCOMPARE(window.settingsStore()->value(Keys::loudness()).toBool(), next);
        QCOMPARE(volume->isEnabled(), !next);
        QCOMPARE(volumeLabel->isEnabled(), !next);
    }
    // A run disables the whole panel and enables it again at its end: the boost stays as the box has it.
    TestSupport::settingsPanel(&window)->setEnabled(false);
    TestSupport::settingsPanel(&window)->setEnabled(true);
    // Qt enables a child again with its parent only if the child was not disabled by itself, so
    // the slider and its label must have been disabled directly for this to hold when loudness is
    // on.
    QCOMPARE(volume->isEnabled(), !on);
    QCOMPARE(volumeLabel->isEnabled(), !on);
    // The target is the file's alone: no change of a control writes it.
    QCOMPARE(window.settingsStore()->contains(Keys::lufs()), file.contains("lufs"));
}

ZORV_WIDGET_TEST_MAIN(SettingsPanelTest)
#include "tst_settingspanel.moc"
