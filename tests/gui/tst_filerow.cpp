#include "core/filelist/filelist.h"
#include "core/texts.h"

#include "gui/window.h"

#include "support/testmain.h"
#include "support/testsupport.h"
#include "support/widgetsupport.h"

#include <QFontInfo>
#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Upper limit in milliseconds for the probe; the wait ends as soon as the info lines appear.
constexpr int patience = 30000;

// Compared exactly with the palette's colour: grey for the pace and for notes, red for errors.
const QColor grey(0x88, 0x88, 0x88);
const QColor red(0x99, 0x00, 0x00);

QLabel *speedLabel(Window *window)
{
    // Null when the row has no such label, so the caller checks before using it.
    return TestSupport::row(window, 0)->findChild<QLabel *>(QStringLiteral("speedLabel"));
}

// Both as the style sheets make them, which happens when a label is first shown: a label just added to the
// row is shown on the event loop's next pass.
QColor textColour(QLabel *label)
{
    label->ensurePolished();
    return label->palette().color(label->foregroundRole());
}

// QFontInfo describes the font actually in use, so the pixel size is a real one even if the font
// was set in points, where QFont itself would give -1.
QFontInfo shownFont(QLabel *label)
{
    label->ensurePolished();
    return QFontInfo(label->font());
}

} // namespace

class FileRowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void speedLine_data();
    void speedLine();
    void messageKinds_data();
    void messageKinds();

private:
    // Holds the generated clip for all data rows and is deleted with the test object.
    QTemporaryDir media;
    QString clip;
    std::unique_ptr<Window> window;
    quint64 id = 0;
};

void FileRowTest::initTestCase()
{
    QVERIFY(media.isValid());
    clip = media.filePath(QStringLiteral("clip.mp4"));
    // Two seconds of test picture, 20 frames at 10 a second, with a tone of the same length.
    QVERIFY(TestSupport::makeMedia(clip, {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                          QStringLiteral("testsrc=size=160x120:rate=10:duration=2"),
                                          QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                          QStringLiteral("sine=duration=2"), QStringLiteral("-shortest")}));
}

// One probed row on a shown window, so that its info lines are there to compare with and the layout has run.
void FileRowTest::init()
{
    TestSupport::useRealTools();
    // Before the window is made, so that settings left by an earlier test cannot shape it.
    TestSupport::removeSettings();
    window = std::make_unique<Window>();
    window->resize(900, 600);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QCOMPARE(window->appendFiles({clip}), 1);
    // Taken anew each time, since every window has its own list.
    id = TestSupport::entry(window.get(), 0).id;
    QTRY_VERIFY_WITH_TIMEOUT(!TestSupport::infoLines(window.get(), 0).isEmpty(), patience);
}

void FileRowTest::cleanup()
{
    // The window goes first, so that anything stored up to its end is removed as well.
    window.reset();
    TestSupport::removeSettings();
}

void FileRowTest::speedLine_data()
{
    // Each step sets the row's pace; a speed of 0 stands for none (the job ended).
    QTest::addColumn<QList<double>>("speeds");
    QTest::addColumn<QList<int>>("secondsLeft");
    QTest::addColumn<bool>("measuring"); // the job measures the loudness meanwhile

    QTest::newRow("never set") << QList<double>() << QList<int>() << false;
    QTest::newRow("set") << QList<double>{2.4} << QList<int>{83} << false;
    QTest::newRow("changed") << QList<double>{2.4, 0.5} << QList<int>{83, 3600} << false;
    QTest::newRow("cleared") << QList<double>{2.4, 0} << QList<int>{83, 0} << false;
    QTest::newRow("set again") << QList<double>{2.4, 0, 31.0} << QList<int>{83, 0, 1} << false;
    // Measuring says so instead of the pace, which is that of the measure pass.
    QTest::newRow("measuring") << QList<double>() << QList<int>() << true;
    QTest::newRow("measuring, paced") << QList<double>{120.0} << QList<int>{2} << true;
}

void FileRowTest::speedLine()
{
    QFETCH(QList<double>, speeds);
    QFETCH(QList<int>, secondsLeft);
    QFETCH(bool, measuring);
    QString shown;
    TestSupport::fileList(window.get())->setMeasuring(id, measuring);
    for (int i = 0; i < speeds.size(); ++i) {
        std::optional<EncodePace> pace;
        if (speeds.at(i) > 0)
            pace = EncodePace{speeds.at(i), secondsLeft.at(i)};
        TestSupport::fileList(window.get())->setPace(id, pace);
        shown = pace ? speedLabelText(pace->speed, pace->secondsLeft) : QString();
    }
    if (measuring)
        shown = Texts::measuringLoudness();

    QLabel *speed = speedLabel(window.get());
    QVERIFY(speed);
    QCOMPARE(speed->isVisible(), !shown.isEmpty());
    if (shown.isEmpty())
        return;
    QCOMPARE(speed->text(), shown);

    // Grey, in the face and size of the info lines, under the progress bar.
    QCOMPARE(textColour(speed), grey);
    const TestSupport::Drawn drawnSpeed(speed);
    QVERIFY2(drawnSpeed.inkIs(grey), qPrintable(drawnSpeed.ink().name()));
    auto *info = TestSupport::row(window.get(), 0)
                     ->findChild<QWidget *>(QStringLiteral("infoLines"))
                     ->findChild<QLabel *>();
    QVERIFY(info);
    QCOMPARE(shownFont(speed).family(), shownFont(info).family());
    QCOMPARE(shownFont(speed).pixelSize(), shownFont(info).pixelSize());
    QCOMPARE(shownFont(speed).bold(), false);
    QProgressBar *bar = TestSupport::progressBar(window.get(), 0);
    QVERIFY(speed->mapTo(window.get(), QPoint(0, 0)).y() >=
            bar->mapTo(window.get(), QPoint(0, bar->height())).y());
    // Persian with Latin figures in it, read from the right.
    QCOMPARE(speed->layoutDirection(), Qt::RightToLeft);
}

void FileRowTest::messageKinds_data()
{
    // Each step is an error ("error:TEXT") or the remarks of a job that succeeded ("note:shorter",
    // "note:colour", "note:both", "note:silent", "note:limited"), in order; the row shows the last one.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("note");

    const QString shorter = Texts::shorterOutput();
    QTest::newRow("error") << QStringList{QStringLiteral("error:failed")} << QStringLiteral("failed")
                           << false;
    QTest::newRow("note") << QStringList{QStringLiteral("note:shorter")} << shorter << true;
    QTest::newRow("colours kept") << QStringList{QStringLiteral("note:colour")} << Texts::colourNotMapped()
                                  << true;
    QTest::newRow("both remarks, one a line")
        << QStringList{QStringLiteral("note:both")} << shorter + QLatin1Char('\n') + Texts::colourNotMapped()
        << true;
    QTest::newRow("silent sound") << QStringList{QStringLiteral("note:silent")} << Texts::silentNote()
                                  << true;
    QTest::newRow("loudness limited")
        << QStringList{QStringLiteral("note:limited")} << Texts::limitedGainNote() << true;
    QTest::newRow("note after an error")
        << QStringList{QStringLiteral("error:failed"), QStringLiteral("note:shorter")} << shorter << true;
    QTest::newRow("error after a note")
        << QStringList{QStringLiteral("note:shorter"), QStringLiteral("error:failed")}
        << QStringLiteral("failed") << false;
    QTest::newRow("same text, other kind")
        << QStringList{QStringLiteral("note:shorter"), QStringLiteral("error:") + shorter} << shorter
        << false;
}

void FileRowTest::messageKinds()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, text);
    QFETCH(bool, note);

    FileList *list = TestSupport::fileList(window.get());
    for (const QString &step : steps) {
        const QString value = step.section(QLatin1Char(':'), 1);
        if (step.startsWith(QLatin1String("note:"))) {
            JobNotes notes;
            notes.outputShorter = value == QLatin1String("shorter") || value == QLatin1String("both");
            notes.colourNotMapped = value == QLatin1String("colour") || value == QLatin1String("both");
            notes.loudnessSilent = value == QLatin1String("silent");
            notes.loudnessLimited = value == QLatin1String("limited");
            list->setNotes(id, notes);
        } else {
            list->showMessage(id, value);
        }
    }

    QLabel *message = TestSupport::errorLabel(window.get(), 0);
    QVERIFY(message->isVisible());
    QCOMPARE(message->text(), text);
    QCOMPARE(message->property("note").toBool(), note);
    QCOMPARE(textColour(message), note ? grey : red);
    QCOMPARE(shownFont(message).bold(), !note);
    // As drawn: the sheet's rule for the kind reached the label.
    const TestSupport::Drawn drawn(message);
    QVERIFY2(drawn.inkIs(note ? grey : red), qPrintable(drawn.ink().name()));
}

ZORV_WIDGET_TEST_MAIN(FileRowTest)
#include "tst_filerow.moc"
