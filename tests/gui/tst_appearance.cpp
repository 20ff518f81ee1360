#include "core/texts.h"

#include "gui/appearance.h"
#include "gui/markup.h"
#include "gui/window.h"

#include "support/testmain.h"
#include "support/testsupport.h"
#include "support/widgetsupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>
#include <QToolTip>

#include <cstdlib>
#include <utility>

class AppearanceTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void styleSheet();
    void focusMarks_data();
    void focusMarks();
    void disabledSlider();
    void windowBackground();
    void buttonsAsDrawn();
    void tooltipsAsDrawn_data();
    void tooltipsAsDrawn();
    void disabledLightIsTransparent();
    void lightUnderDarkTheme();
    void qtSpeaksPersian();
    void embeddedFonts();
    void textsUseEmbeddedFamily_data();
    void textsUseEmbeddedFamily();
    void pathsReadLeftToRight_data();
    void pathsReadLeftToRight();
};

void AppearanceTest::init()
{
    TestSupport::useRealTools();
    TestSupport::removeSettings();
}

void AppearanceTest::cleanup() { TestSupport::removeSettings(); }

void AppearanceTest::styleSheet()
{
    // The sheets are the resources', whole, and the window takes its own.
    const auto resource = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    QVERIFY(!windowStyleSheet().isEmpty());
    QCOMPARE(windowStyleSheet(), resource(QStringLiteral(":/style/window.qss")));
    QVERIFY(!dialogStyleSheet().isEmpty());
    QCOMPARE(dialogStyleSheet(), resource(QStringLiteral(":/style/dialog.qss")));

    Window window;
    QCOMPARE(window.styleSheet(), windowStyleSheet());
    QCOMPARE(window.layoutDirection(), Qt::RightToLeft);
}

void AppearanceTest::focusMarks_data()
{
    // A control and the colour of its focus mark.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QColor>("mark");

    const QColor dark(0x22, 0x22, 0x22);
    const QColor white(0xFF, 0xFF, 0xFF);
    const QColor violet(0x66, 0x11, 0xDD);
    QTest::newRow("output button") << "outputButton" << dark;
    QTest::newRow("add button") << "addButton" << white;
    QTest::newRow("start button") << "startButton" << white;
    QTest::newRow("check box") << "testCheck" << dark;
    QTest::newRow("list") << "resolutionList" << violet;
    QTest::newRow("spin box") << "frameRateBox" << violet;
    // The handle turns into a ring.
    QTest::newRow("slider") << "videoSlider" << white;
}

// Nothing takes the focus marks away: each kind of control that takes the focus shows that it has it.
void AppearanceTest::focusMarks()
{
    QFETCH(QString, name);
    QFETCH(QColor, mark);

    const QTemporaryDir output;
    Window window;
    window.resize(800, 570);
    window.setOutputFolder(output.path());
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto *control = window.findChild<QWidget *>(name);
    QVERIFY(control);
    const QImage before = TestSupport::Drawn(control).image();
    control->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(control->hasFocus());
    const QImage after = TestSupport::Drawn(control).image();
    QCOMPARE(after.size(), before.size());
    // The pixels the focus changed, and those of them it took toward the mark's colour: the mark is drawn
    // in that colour or, on a dotted line that falls across pixels' edges, in a blend of it.
    const auto distance = [&mark](const QColor &colour) {
        return std::abs(colour.red() - mark.red()) + std::abs(colour.green() - mark.green()) +
               std::abs(colour.blue() - mark.blue());
    };
    int changed = 0;
    int toward = 0;
    for (int y = 0; y < after.height(); ++y) {
        for (int x = 0; x < after.width(); ++x) {
            const QColor was = before.pixelColor(x, y);
            const QColor is = after.pixelColor(x, y);
            if (was == is)
                continue;
            ++changed;
            toward += distance(is) < distance(was);
        }
    }
    QVERIFY2(
        changed >= 8 && toward > changed / 2,
        qPrintable(QStringLiteral("%1 changed, %2 toward %3").arg(changed).arg(toward).arg(mark.name())));
}

void AppearanceTest::disabledSlider()
{
    // A slider whose value is not used looks it, as a disabled check box does: the violet handle pales.
    Window window;
    window.resize(800, 570);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *slider = window.findChild<QWidget *>(QStringLiteral("videoSlider"));
    QVERIFY(slider);
    const QColor handle(0x66, 0x11, 0xFF);
    const QColor pale(0xBE, 0xA8, 0xDD);
    QVERIFY(TestSupport::Drawn(slider).image().pixelColor(slider->rect().center()) != pale);
    const auto drawsIn = [](const QImage &image, const QColor &colour) {
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixelColor(x, y) == colour)
                    return true;
            }
        }
        return false;
    };
    QVERIFY(drawsIn(TestSupport::Drawn(slider).image(), handle));
    QVERIFY(!drawsIn(TestSupport::Drawn(slider).image(), pale));
    emit TestSupport::encodeRun(&window)->runningChanged(true);
    QVERIFY(!slider->isEnabled());
    QVERIFY(drawsIn(TestSupport::Drawn(slider).image(), pale));
    QVERIFY(!drawsIn(TestSupport::Drawn(slider).image(), handle));
}

void AppearanceTest::windowBackground()
{
    // The first rule selects the window by its class name; a renamed class would leave the default grey.
    Window window;
    QCOMPARE(window.metaObject()->className(), "Window");
    // grab() draws the window without showing it. #EEE in the sheet is short for #EEEEEE, hence
    // 0xEE in each channel.
    const QImage image = window.grab().toImage();
    QCOMPARE(image.pixelColor(3, 3), QColor(0xEE, 0xEE, 0xEE));
}

// What the buttons look like, as drawn: a sheet that kept its strings but lost a rule, or a rule that no
// longer matches its button, shows here and not in a comparison of the strings.
void AppearanceTest::buttonsAsDrawn()
{
    Window window;
    window.resize(800, 570);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const auto fill = [](QPushButton *button) {
        return TestSupport::Drawn(button).fill();
    };
    QCOMPARE(fill(TestSupport::addButton(&window)), QColor(0x00, 0x88, 0x77));
    QCOMPARE(fill(TestSupport::outputButton(&window)), QColor(0xFF, 0xFF, 0xFF));
    // Nothing to encode yet: the start button is dimmed and does nothing.
    QPushButton *start = TestSupport::startButton(&window);
    QCOMPARE(fill(start), QColor(0xBB, 0xAA, 0xCC));
}

void AppearanceTest::tooltipsAsDrawn_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("folderSet");
    QTest::addColumn<bool>("running");

    QTest::newRow("start, dimmed") << "startButton" << false << false;
    QTest::newRow("start") << "startButton" << true << false;
    QTest::newRow("stop") << "startButton" << true << true;
    QTest::newRow("output") << "outputButton" << true << false;
    QTest::newRow("output, running") << "outputButton" << true << true;
    QTest::newRow("pause") << "pauseButton" << true << true;
    QTest::newRow("finish") << "finishButton" << true << true;
}

// Every tooltip has the window's one look, whatever its button looks like at the time: a sheet of the
// button's own would paint its tooltip too.
void AppearanceTest::tooltipsAsDrawn()
{
    QFETCH(QString, button);
    QFETCH(bool, folderSet);
    QFETCH(bool, running);

    const QTemporaryDir output;
    Window window;
    window.resize(800, 570);
    if (folderSet)
        window.setOutputFolder(output.path());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    emit TestSupport::encodeRun(&window)->runningChanged(running);
    auto *target = window.findChild<QPushButton *>(button);
    QVERIFY(target && target->isVisible());
    QVERIFY(!target->toolTip().isEmpty());

    QToolTip::showText(target->mapToGlobal(QPoint(5, 5)), target->toolTip(), target);
    QWidget *tip = nullptr;
    QTRY_VERIFY([&] {
        const QList<QWidget *> windows = QApplication::topLevelWidgets();
        for (QWidget *widget : windows) {
            if (widget->inherits("QTipLabel") && widget->isVisible())
                tip = widget;
        }
        return tip != nullptr;
    }());
    const TestSupport::Drawn drawn(tip);
    QToolTip::hideText();
    // Inside the border, where the text never reaches.
    QCOMPARE(drawn.image().pixelColor(1, 1), QColor(0xFF, 0xFF, 0xFF));
    QCOMPARE(drawn.border(), QColor(0x66, 0x66, 0x66));
    QVERIFY2(drawn.inkIs(QColor(0x33, 0x33, 0x33)), qPrintable(drawn.ink().name()));
}

void AppearanceTest::disabledLightIsTransparent()
{
    Window window;
    const QPalette palette = QApplication::palette();
    const QBrush light = palette.brush(QPalette::Disabled, QPalette::Light);
    // Styles that etch disabled text draw a shifted copy of it in the Light colour; alpha 0 makes
    // that copy invisible. The pattern is checked too, because a brush without one would not prove
    // that a colour was set.
    QCOMPARE(light.style(), Qt::SolidPattern);
    QCOMPARE(light.color(), QColor(0, 0, 0, 0));
    QCOMPARE(light.color().alpha(), 0);
    // Only the disabled group loses its light copy.
    QCOMPARE(palette.color(QPalette::Active, QPalette::Light).alpha(), 255);
    QCOMPARE(palette.color(QPalette::Inactive, QPalette::Light).alpha(), 255);
}

void AppearanceTest::lightUnderDarkTheme()
{
    // A dark desktop theme's palette, as a platform theme hands it to the application.
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x30, 0x30, 0x30));
    dark.setColor(QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE));
    dark.setColor(QPalette::Base, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::Text, QColor(0xEE, 0xEE, 0xEE));
    dark.setColor(QPalette::Button, QColor(0x40, 0x40, 0x40));
    dark.setColor(QPalette::ButtonText, QColor(0xEE, 0xEE, 0xEE));
    QApplication::setPalette(dark);
    Window window;
    const QPalette palette = QApplication::palette();
    // Dark text on light backgrounds in every group the file dialogs draw with, as the sheets assume.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        for (auto [back, text] :
             {std::pair{QPalette::Window, QPalette::WindowText}, std::pair{QPalette::Base, QPalette::Text},
              std::pair{QPalette::Button, QPalette::ButtonText}}) {
            QVERIFY2(palette.color(group, back).lightness() > 200,
                     qPrintable(palette.color(group, back).name()));
            QVERIFY2(palette.color(group, text).lightness() < 80,
                     qPrintable(palette.color(group, text).name()));
        }
    }
    QCOMPARE(palette.color(QPalette::Disabled, QPalette::Light).alpha(), 0);
}

void AppearanceTest::qtSpeaksPersian()
{
    QTemporaryDir empty;
    QCOMPARE(qtTranslationFolder({empty.path(), QString()}, QStringLiteral("qtbase_fa")), QString());
    QVERIFY(TestSupport::writeFile(empty.filePath(QStringLiteral("qtbase_fa.qm")), "x"));
    QCOMPARE(qtTranslationFolder({QString(), empty.path()}, QStringLiteral("qtbase_fa")), empty.path());
#ifndef Q_OS_WIN
    // Debian's qttranslations5-l10n, which the setup installs; on Windows the package ships the file.
    QVERIFY(installQtTranslation(QCoreApplication::instance()));
    // The file dialog's own buttons and Qt's right-to-left flag for the language.
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("انصراف"));
    QCoreApplication::processEvents();
    QCOMPARE(QGuiApplication::layoutDirection(), Qt::RightToLeft);
#endif
}

void AppearanceTest::embeddedFonts()
{
    Window window;
    const QFontDatabase fonts;
    QVERIFY(fonts.families().contains(QStringLiteral("zvfont")));
    const QStringList styles = fonts.styles(QStringLiteral("zvfont"));
    QVERIFY2(styles.contains(QStringLiteral("Bold")), qPrintable(styles.join(QLatin1Char(','))));
    QVERIFY2(styles.contains(QStringLiteral("Regular")), qPrintable(styles.join(QLatin1Char(','))));

    QFont bold(QStringLiteral("zvfont"));
    bold.setBold(true);
    // QFontInfo tells which font was matched, whereas QFont only repeats the request, so a
    // substitute family would show here.
    const QFontInfo boldInfo(bold);
    QCOMPARE(boldInfo.family(), QStringLiteral("zvfont"));
    QCOMPARE(boldInfo.weight(), int(QFont::Bold));
#ifndef Q_OS_WIN
    // Windows' font engine names no style for the face it matched; the weight above is what it tells.
    QCOMPARE(boldInfo.styleName(), QStringLiteral("Bold"));
#endif
}

void AppearanceTest::textsUseEmbeddedFamily_data()
{
    QTest::addColumn<QString>("kind");
    // Apart from "heading", the values are object names handed to findChild().
    QTest::newRow("heading") << "heading";
    QTest::newRow("check box") << "monoCheck";
    QTest::newRow("button") << "startButton";
    QTest::newRow("resolution list") << "resolutionList";
    QTest::newRow("frame-rate box") << "frameRateBox";
}

void AppearanceTest::textsUseEmbeddedFamily()
{
    QFETCH(QString, kind);
    Window window;
    window.show();
    QWidget *widget = nullptr;
    if (kind == QLatin1String("heading")) {
        const QList<QLabel *> labels = window.findChildren<QLabel *>();
        for (QLabel *label : labels) {
            if (label->text() == Markup::settingsHeading())
                widget = label;
        }
    } else {
        widget = window.findChild<QWidget *>(kind);
    }
    QVERIFY(widget);
    widget->ensurePolished();
    QCOMPARE(QFontInfo(widget->font()).family(), QStringLiteral("zvfont"));
    QCOMPARE(widget->font().pixelSize(), 12);
}

void AppearanceTest::pathsReadLeftToRight_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("latin") << QStringLiteral("/tmp/out");
    QTest::newRow("persian folders") << QStringLiteral("/پوشه/خروجی");
    QTest::newRow("persian folder inside") << QStringLiteral("/home/user/پوشه خروجی من/x");
    QTest::newRow("drive letter") << QStringLiteral("C:/Users/me/ویدیو");
}

// Laid out as a right-to-left window lays out a button's text, the path's separators must still come
// from left to right in the order they are written.
void AppearanceTest::pathsReadLeftToRight()
{
    QFETCH(QString, path);
    const QString shown = shownPath(path);
    QTextLayout layout(shown, QApplication::font());
    QTextOption option;
    option.setTextDirection(Qt::RightToLeft);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(2000);
    layout.endLayout();
    QList<qreal> separators;
    for (int i = 0; i < shown.size(); ++i) {
        if (shown.at(i) == QDir::separator())
            separators << line.cursorToX(i);
    }
    QVERIFY(separators.size() >= 2);
    for (int i = 1; i < separators.size(); ++i)
        QVERIFY2(separators.at(i - 1) < separators.at(i), qPrintable(QStringLiteral("separator %1").arg(i)));
}

ZORV_WIDGET_TEST_MAIN(AppearanceTest)
#include "tst_appearance.moc"
