/*
 * Checks that the settings file and the window's controls stay in step: what a start makes of
 * stored text, what it writes back by itself, and what one changed control stores. A case puts the
 * file in place first and then builds a Window, because loading happens while the window is built.
 * Where the file is examined afterwards, the window lives in a block of its own, so it is
 * destroyed before the file is read. The file, the tools and the idle priority outlive a window,
 * so init() and cleanup() bring them back to a known state.
 */
#include "core/settings/settingskeys.h"
#include "core/texts.h"
#include "core/tools/toolprocess.h"

#include "gui/appearance.h"
#include "gui/messagedialog.h"
#include "gui/window.h"

#include "support/testmain.h"
#include "support/testsupport.h"
#include "support/widgetsupport.h"

#include <QAbstractSlider>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Contents with embedded NUL bytes, taken whole.
template <int N> QByteArray bytes(const char (&text)[N]) { return QByteArray(text, N - 1); }

// Gives the raw bytes, so that a dropped comment or reordered line shows up, which
// storedSettings() would not notice. A file that cannot be opened gives a null array, which fails
// a comparison with non-empty contents.
QByteArray readSettingsFile()
{
    QFile file(TestSupport::settingsPath());
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// What a later start of the program would read: every key with its value as text.
QVariantMap storedSettings()
{
    // The keys come back with their section in front, in the form "conf/vidq". Values are turned
    // into text so that a number or a switch compares equal to the strings in the test tables.
    QSettings settings(TestSupport::settingsPath(), QSettings::IniFormat);
    QVariantMap values;
    const QStringList keys = settings.allKeys();
    for (const QString &key : keys)
        values.insert(key, settings.value(key).toString());
    return values;
}

// Sets any of the panel's controls the way the user would.
void setControl(QWidget *control, const QVariant &value)
{
    // These setters signal a change only when the value differs from the one shown, so a step
    // equal to the current value does nothing. For a combo box the value is the index, not the
    // text. QFAIL leaves this helper alone: the failure is recorded, but the calling test goes on.
    if (auto *box = qobject_cast<QCheckBox *>(control))
        box->setChecked(value.toBool());
    else if (auto *slider = qobject_cast<QAbstractSlider *>(control))
        slider->setValue(value.toInt());
    else if (auto *list = qobject_cast<QComboBox *>(control))
        list->setCurrentIndex(value.toInt());
    else if (auto *spin = qobject_cast<QSpinBox *>(control))
        spin->setValue(value.toInt());
    else
        QFAIL("not a settings control");
}

// What a control shows, as a number (a check box: 1 when ticked).
int shownValue(QWidget *control)
{
    if (auto *box = qobject_cast<QCheckBox *>(control))
        return box->isChecked() ? 1 : 0;
    if (auto *slider = qobject_cast<QAbstractSlider *>(control))
        return slider->value();
    if (auto *list = qobject_cast<QComboBox *>(control))
        return list->currentIndex();
    if (auto *spin = qobject_cast<QSpinBox *>(control))
        return spin->value();
    // Lies outside the values the tables expect, so an unsupported widget fails the comparison
    // instead of passing as 0.
    return -1000;
}

// The window's current value behind a control; the idle box has no member but the priority switch.
int memberValue(Window &window, const QString &control)
{
    if (control == QLatin1String("idleCheck"))
        return Priority::isIdle() ? 1 : 0;
    if (control == QLatin1String("testCheck"))
        return TestSupport::currentSettings(&window).testMode ? 1 : 0;
    if (control == QLatin1String("monoCheck"))
        return TestSupport::currentSettings(&window).mono ? 1 : 0;
    if (control == QLatin1String("volumeSlider"))
        return TestSupport::currentSettings(&window).volumeBoost;
    if (control == QLatin1String("loudnessCheck"))
        return TestSupport::currentSettings(&window).loudness ? 1 : 0;
    if (control == QLatin1String("audioSlider"))
        return TestSupport::currentSettings(&window).audioQuality;
    if (control == QLatin1String("videoSlider"))
        return TestSupport::currentSettings(&window).videoQuality;
    // The position in the list, not the width: by default index 14 stands for the text "1024".
    if (control == QLatin1String("resolutionList"))
        return TestSupport::currentSettings(&window).resolutionIndex;
    if (control == QLatin1String("frameRateBox"))
        return TestSupport::currentSettings(&window).frameRate;
    return -1000;
}

} // namespace

// Qt Test runs the private slots in the order declared, with init() and cleanup() around each row
// of a data-driven test. A function ending in _data supplies the rows for the test of the same
// name.
class SettingsStoreTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void defaults();
    void storedValues_data();
    void storedValues();
    void unchangedRunWrites_data();
    void unchangedRunWrites();
    void changeWritesItsKey_data();
    void changeWritesItsKey();
    void unwritableFile();
    void missingOutputFolder();
    void outputFolderWithPersianName();

private:
    // Shared by the tests and not emptied between them; it goes away with the test object. The
    // subfolders "gone" and "removed since" stand for missing folders, so no test may create them.
    QTemporaryDir folders;
};

// A failure here makes Qt Test skip the test functions, so they can rely on folders.path() being
// usable.
void SettingsStoreTest::initTestCase() { QVERIFY(folders.isValid()); }

void SettingsStoreTest::init()
{
    // Missing tools would open a MessageDialog at start, and unwritableFile() expects none.
    TestSupport::useRealTools();
    TestSupport::removeSettings();
}

void SettingsStoreTest::cleanup()
{
    // A test that replaced the file by a folder must not leave it for the next one.
    QDir(TestSupport::settingsPath()).removeRecursively();
    TestSupport::removeSettings();
    // The priority does not go away with the window, so a test that ticked the idle box would
    // otherwise make the next one start as idle.
    Priority::setIdle(false);
}

// Starts without a settings file. The values are checked twice, first as the controls show them
// and then as the window holds them, since a control could show a default that never reached the
// settings behind it.
void SettingsStoreTest::defaults()
{
    Window window;
    QCOMPARE(window.findChild<QCheckBox *>(QStringLiteral("idleCheck"))->isChecked(), false);
    QCOMPARE(window.findChild<QCheckBox *>(QStringLiteral("testCheck"))->isChecked(), false);
    QCOMPARE(window.findChild<QCheckBox *>(QStringLiteral("monoCheck"))->isChecked(), true);
    QCOMPARE(window.findChild<QAbstractSlider *>(QStringLiteral("volumeSlider"))->value(), 0);
    QCOMPARE(window.findChild<QAbstractSlider *>(QStringLiteral("audioSlider"))->value(), 14);
    QCOMPARE(window.findChild<QAbstractSlider *>(QStringLiteral("videoSlider"))->value(), 14);
    auto *resolution = window.findChild<QComboBox *>(QStringLiteral("resolutionList"));
    QCOMPARE(resolution->currentIndex(), 14);
    QCOMPARE(resolution->currentText(), QStringLiteral("1024"));
    QCOMPARE(window.findChild<QSpinBox *>(QStringLiteral("frameRateBox"))->value(), 24);

    QCOMPARE(Priority::isIdle(), false);
    QCOMPARE(TestSupport::currentSettings(&window).testMode, false);
    QCOMPARE(TestSupport::currentSettings(&window).mono, true);
    QCOMPARE(TestSupport::currentSettings(&window).volumeBoost, 0);
    QCOMPARE(TestSupport::currentSettings(&window).audioQuality, 14);
    QCOMPARE(TestSupport::currentSettings(&window).videoQuality, 14);
    QCOMPARE(TestSupport::currentSettings(&window).resolutionIndex, 14);
    QCOMPARE(TestSupport::currentSettings(&window).frameRate, 24);

    // Without a stored folder the button asks for one and encoding cannot be started. A chosen
    // folder enables the start button, as unwritableFile() shows.
    QCOMPARE(TestSupport::outputButton(&window)->text(), Texts::chooseOutput());
    QVERIFY(!TestSupport::startButton(&window)->isEnabled());
    // Dimmed, as drawn.
    QCOMPARE(TestSupport::Drawn(TestSupport::startButton(&window)).fill(), QColor(0xBB, 0xAA, 0xCC));
}

void SettingsStoreTest::storedValues_data()
{
    // Columns: the file's contents, the control's object name, the number shownValue() must give,
    // and the number memberValue() must give.
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("shown");
    QTest::addColumn<int>("member");

    // Out of range: the control shows the nearest end, and that is the value a run encodes with.
    QTest::newRow("video quality above") << QByteArray("[conf]\nvidq=30\n") << "videoSlider" << 20 << 20;
    QTest::newRow("video quality below") << QByteArray("[conf]\nvidq=-5\n") << "videoSlider" << 0 << 0;
    QTest::newRow("audio quality above") << QByteArray("[conf]\naudq=99\n") << "audioSlider" << 20 << 20;
    // Volume runs from 0 to 200, so 500 becomes 200 and -1 becomes 0. The qualities and the
    // resolution index run from 0 to 20.
    QTest::newRow("volume above") << QByteArray("[conf]\nauda=500\n") << "volumeSlider" << 200 << 200;
    QTest::newRow("volume below") << QByteArray("[conf]\nauda=-1\n") << "volumeSlider" << 0 << 0;
    QTest::newRow("resolution above") << QByteArray("[conf]\nvrez=40\n") << "resolutionList" << 20 << 20;
    QTest::newRow("resolution below") << QByteArray("[conf]\nvrez=-1\n") << "resolutionList" << 0 << 0;
    // The frame rate's range starts at 10, not 0: 5 becomes 10 and 60 becomes 24, which is also
    // the default.
    QTest::newRow("frame rate below") << QByteArray("[conf]\nrate=5\n") << "frameRateBox" << 10 << 10;
    QTest::newRow("frame rate above") << QByteArray("[conf]\nrate=60\n") << "frameRateBox" << 24 << 24;
    QTest::newRow("in range") << QByteArray("[conf]\nvidq=7\n") << "videoSlider" << 7 << 7;

    // Texts that are not numbers take the key's default, never its lowest value.
    QTest::newRow("video quality text") << QByteArray("[conf]\nvidq=abc\n") << "videoSlider" << 14 << 14;
    // A failed text-to-number conversion in Qt gives 0, which would be a valid index here. The
    // expected 14 shows that the failure is noticed and the default taken.
    QTest::newRow("resolution text") << QByteArray("[conf]\nvrez=high\n") << "resolutionList" << 14 << 14;
    QTest::newRow("frame rate text") << QByteArray("[conf]\nrate=fast\n") << "frameRateBox" << 24 << 24;
    // A fraction counts as text that is not a whole number: it gives the default 24 and is not cut
    // down to 23.
    QTest::newRow("frame rate fraction") << QByteArray("[conf]\nrate=23.9\n") << "frameRateBox" << 24 << 24;

    // true, 1, yes, on and false, 0, no, off (any case); anything else, an empty text too, is the default.
    QTest::newRow("test yes") << QByteArray("[conf]\ntest=yes\n") << "testCheck" << 1 << 1;
    QTest::newRow("test no") << QByteArray("[conf]\ntest=no\n") << "testCheck" << 0 << 0;
    QTest::newRow("test maybe") << QByteArray("[conf]\ntest=maybe\n") << "testCheck" << 0 << 0;
    QTest::newRow("test 1") << QByteArray("[conf]\ntest=1\n") << "testCheck" << 1 << 1;
    QTest::newRow("mono 0") << QByteArray("[conf]\nmono=0\n") << "monoCheck" << 0 << 0;
    QTest::newRow("mono false") << QByteArray("[conf]\nmono=false\n") << "monoCheck" << 0 << 0;
    QTest::newRow("mono FALSE") << QByteArray("[conf]\nmono=FALSE\n") << "monoCheck" << 0 << 0;
    // Mono is ticked by default, so falling back shows as 1 here, while the unknown word "maybe"
    // for the test box shows as 0.
    QTest::newRow("mono empty") << QByteArray("[conf]\nmono=\n") << "monoCheck" << 1 << 1;
    QTest::newRow("idle yes") << QByteArray("[conf]\nidle=yes\n") << "idleCheck" << 1 << 1;
    QTest::newRow("idle false") << QByteArray("[conf]\nidle=false\n") << "idleCheck" << 0 << 0;

    // Keys outside the conf section are not the program's; junk gives the defaults.
    QTest::newRow("no conf section") << QByteArray("vidq=3\ntest=true\n") << "videoSlider" << 14 << 14;
    // QSettings reads keys of the [General] section, like those before any section, without a
    // group name. This one is therefore "test" and not "conf/test".
    QTest::newRow("other section") << QByteArray("[General]\ntest=true\n") << "testCheck" << 0 << 0;
    // The first byte is NUL, so treating the literal as an ordinary C string would write an empty
    // file. bytes() takes the length from the array and leaves out just the closing NUL.
    QTest::newRow("binary junk") << bytes("\x00\xff\xfe\x01[\x02\n=\x7f\x80]\r\n\x00\x00\x1b[31m")
                                 << "audioSlider" << 14 << 14;
    QTest::newRow("junk in the section")
        << bytes("[conf]\nvidq=\xff\xfe\x00\x01\nrate=\x80\x81\n") << "frameRateBox" << 24 << 24;
}

void SettingsStoreTest::storedValues()
{
    // The contents must be on disk before the window is built, since nothing here asks it to load
    // again.
    QFETCH(QByteArray, ini);
    QFETCH(QString, control);
    QFETCH(int, shown);
    QFETCH(int, member);
    TestSupport::writeSettings(ini);

    Window window;
    auto *widget = window.findChild<QWidget *>(control);
    // A misspelt object name in the table fails here, before the null pointer could be used.
    QVERIFY(widget);
    QCOMPARE(shownValue(widget), shown);
    QCOMPARE(memberValue(window, control), member);
}

void SettingsStoreTest::unchangedRunWrites_data()
{
    // A null array means that no file is written before the start. The "after" column is compared
    // just in rows marked as rewritten; the others leave it empty.
    QTest::addColumn<QByteArray>("before");
    // False: the file must be left byte for byte as it was.
    QTest::addColumn<bool>("rewritten");
    QTest::addColumn<QVariantMap>("after");

    const QString folder = folders.path();
    // auda=300 is above the limit of 200, yet it must stay in the file: bringing a value into
    // range for the slider is not a change to store. The comment line would be lost if QSettings
    // rewrote the file, so it also reveals a needless write.
    const QByteArray settled = "[conf]\n; kept as typed\nidle=false\nvidq=5\nauda=300\nrate=12\n";
    QTest::newRow("no file") << QByteArray() << false << QVariantMap();
    QTest::newRow("settled values") << settled << false << QVariantMap();
    // Loading a ticked idle box does write: "yes" comes back as "true", while the neighbouring
    // vidq=5 must survive.
    QTest::newRow("idle stored true")
        << QByteArray("[conf]\nidle=yes\nvidq=5\n") << true
        << QVariantMap{{Keys::idle(), QStringLiteral("true")}, {Keys::videoQuality(), QStringLiteral("5")}};
    // The stored path ends in "//./" and is written back in its clean form, so <folder>//./
    // becomes <folder>. The mono key is there to show that other values are kept.
    QTest::newRow("existing folder") << QByteArray("[conf]\nmono=false\nsave=" + folder.toUtf8() + "//./\n")
                                     << true
                                     << QVariantMap{{Keys::mono(), QStringLiteral("false")},
                                                    {Keys::outputFolder(), folder}};
    // A folder that does not exist is neither dropped from the file nor replaced by the fallback.
    QTest::newRow("missing folder") << QByteArray("[conf]\nsave=" + folder.toUtf8() + "/gone\n") << false
                                    << QVariantMap();
}

void SettingsStoreTest::unchangedRunWrites()
{
    QFETCH(QByteArray, before);
    QFETCH(bool, rewritten);
    QFETCH(QVariantMap, after);
    // isNull() and not isEmpty(): a null array stands for no file at all, while an empty one would
    // stand for an empty file.
    if (!before.isNull())
        TestSupport::writeSettings(before);

    {
        // Built and destroyed without any input, so whatever is written comes from loading or
        // closing alone. The block ends before the file is read, to catch writes made as late as
        // the destructor.
        Window window;
    }

    if (before.isNull()) {
        // A start with nothing changed must not even create the file.
        QVERIFY(!QFile::exists(TestSupport::settingsPath()));
    } else if (!rewritten) {
        QCOMPARE(readSettingsFile(), before);
    } else {
        // The bytes must differ, and the complete set of keys must match, so a default written
        // along with the expected keys fails the row.
        QVERIFY(readSettingsFile() != before);
        QCOMPARE(storedSettings(), after);
    }
}

void SettingsStoreTest::changeWritesItsKey_data()
{
    // The steps are applied in order to one control, and "stored" is the text expected after the
    // last of them: 150 and then 37 on the volume slider must leave "37".
    QTest::addColumn<QString>("control");
    QTest::addColumn<QVariantList>("steps");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");

    QTest::newRow("volume") << "volumeSlider" << QVariantList{150, 37} << Keys::volumeBoost() << "37";
    QTest::newRow("audio quality") << "audioSlider" << QVariantList{3, 20} << Keys::audioQuality() << "20";
    QTest::newRow("video quality") << "videoSlider" << QVariantList{0, 9} << Keys::videoQuality() << "9";
    // The index is stored, not the width shown in the list.
    QTest::newRow("resolution") << "resolutionList" << QVariantList{0, 20} << Keys::resolution() << "20";
    QTest::newRow("frame rate") << "frameRateBox" << QVariantList{10, 16} << Keys::frameRate() << "16";
    // A single step is enough where it differs from the default: the test box starts unticked and
    // mono starts ticked.
    QTest::newRow("test") << "testCheck" << QVariantList{true} << Keys::test() << "true";
    QTest::newRow("mono") << "monoCheck" << QVariantList{false} << Keys::mono() << "false";
    QTest::newRow("loudness") << "loudnessCheck" << QVariantList{true} << Keys::loudness() << "true";
    // Unticked is the default, so a single false would change nothing and store no key. Ticking
    // first makes the second step a real change.
    QTest::newRow("idle") << "idleCheck" << QVariantList{true, false} << Keys::idle() << "false";
}

void SettingsStoreTest::changeWritesItsKey()
{
    QFETCH(QString, control);
    QFETCH(QVariantList, steps);
    QFETCH(QString, key);
    QFETCH(QString, stored);
    {
        Window window;
        auto *widget = window.findChild<QWidget *>(control);
        QVERIFY(widget);
        for (const QVariant &step : qAsConst(steps))
            setControl(widget, step);
    }
    // The whole map is compared: the changed key must be the sole one in the file, although the
    // other controls show values too.
    QCOMPARE(storedSettings(), (QVariantMap{{key, stored}}));
}

void SettingsStoreTest::unwritableFile()
{
    // Running as root, permission bits would not stop the writes: a folder in the file's place does.
    QVERIFY(QDir().mkpath(TestSupport::settingsPath()));
    {
        Window window;
        // No message may appear at start, and line by line below the window must go on working
        // from memory: a setting that cannot be saved still takes effect for this run.
        QVERIFY(window.findChildren<MessageDialog *>().isEmpty());
        QCOMPARE(TestSupport::currentSettings(&window).videoQuality, 14);
        auto *slider = window.findChild<QAbstractSlider *>(QStringLiteral("videoSlider"));
        slider->setValue(4);
        QCOMPARE(TestSupport::currentSettings(&window).videoQuality, 4);
        window.findChild<QCheckBox *>(QStringLiteral("testCheck"))->setChecked(true);
        QCOMPARE(TestSupport::currentSettings(&window).testMode, true);
        window.setOutputFolder(folders.path());
        QCOMPARE(TestSupport::outputButton(&window)->text(), shownPath(folders.path()));
        // Choosing a folder makes the window ready to encode even though the choice cannot be
        // stored.
        QVERIFY(TestSupport::startButton(&window)->isEnabled());
        // Give the settings object its chance to write before the window goes.
        QCoreApplication::processEvents();
        QVERIFY(window.findChildren<MessageDialog *>().isEmpty());
    }
    // The obstacle must be left as it was, neither replaced by a file nor filled with one.
    QVERIFY(QFileInfo(TestSupport::settingsPath()).isDir());
    QVERIFY(QDir(TestSupport::settingsPath()).isEmpty());

    // The toolkit keeps the refused changes pending in its per-path cache, where the next settings object on
    // this path would find them: let them go to a file that is then removed.
    QVERIFY(QDir(TestSupport::settingsPath()).removeRecursively());
    QSettings flush(TestSupport::settingsPath(), QSettings::IniFormat);
    // sync() writes the pending changes at once and sets the status; NoError shows that the path
    // takes writes again. cleanup() then removes the resulting file.
    flush.sync();
    QCOMPARE(flush.status(), QSettings::NoError);
}

void SettingsStoreTest::missingOutputFolder()
{
    // A subfolder that was never created, so the stored path is well formed but leads nowhere.
    const QByteArray gone = QString(folders.path() + QStringLiteral("/removed since")).toUtf8();
    const QByteArray before = "[conf]\nsave=" + gone + "\n";
    TestSupport::writeSettings(before);
    {
        Window window;
        // A stored folder that is missing counts as none chosen: the button asks again and start
        // stays disabled.
        QCOMPARE(TestSupport::outputButton(&window)->text(), Texts::chooseOutput());
        QVERIFY(!TestSupport::startButton(&window)->isEnabled());
        QCOMPARE(TestSupport::Drawn(TestSupport::startButton(&window)).fill(), QColor(0xBB, 0xAA, 0xCC));
        // outputFolder() still gives a usable path, the desktop, even while the button shows that
        // nothing is chosen.
        QCOMPARE(window.outputFolder(),
                 QDir(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)).absolutePath());
    }
    // The fallback must not be saved over the stored path.
    QCOMPARE(readSettingsFile(), before);
}

void SettingsStoreTest::outputFolderWithPersianName()
{
    // Letters outside Latin-1 and spaces have to survive being written to the file and read back.
    const QString folder = folders.path() + QStringLiteral("/پوشه خروجی من");
    QVERIFY(QDir().mkpath(folder));
    {
        Window window;
        // Given with a doubled slash and a trailing "/./", which must be gone from both the
        // button's text and the stored value.
        window.setOutputFolder(folders.path() + QStringLiteral("//پوشه خروجی من/./"));
        QCOMPARE(TestSupport::outputButton(&window)->text(), shownPath(folder));
        QVERIFY(TestSupport::startButton(&window)->isEnabled());
    }
    // The first window is already destroyed here, so the second one below starts from what was
    // saved, not from shared state in memory.
    QCOMPARE(storedSettings(), (QVariantMap{{Keys::outputFolder(), folder}}));

    // The next start finds it again.
    Window window;
    QCOMPARE(TestSupport::outputButton(&window)->text(), shownPath(folder));
    QCOMPARE(window.outputFolder(), folder);
    QVERIFY(TestSupport::startButton(&window)->isEnabled());
}

// The .moc include that follows is needed because the Q_OBJECT class is declared in a .cpp file;
// without it the class's meta-object code would be missing at link time.
ZORV_WIDGET_TEST_MAIN(SettingsStoreTest)
#include "tst_settingsstore.moc"
