/*
 * Checks the look a Window comes with: its style sheet as text, its background as drawn, the
 * application's palette and the embedded font. Qt Test runs init() and cleanup() around every test
 * and data row, so stored settings do not pass from one to the next. The palette and the font
 * database belong to the application, so those tests build a Window before they read them. Drawn
 * pixels and resolved fonts are compared as well as the sheet's text, which shows up rules that
 * read right but do not take hold.
 */
#include "gui/appearance.h"
#include "core/texts.h"
#include "support/testmain.h"
#include "support/testsupport.h"
#include "support/widgetsupport.h"
#include "gui/window.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QTest>

class AppearanceTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void styleSheet();
    void windowBackground();
    void disabledLightIsTransparent();
    void embeddedFonts();
    void textsUseEmbeddedFamily_data();
    void textsUseEmbeddedFamily();
};

void AppearanceTest::init()
{
    TestSupport::useRealTools();
    TestSupport::removeSettings();
}

void AppearanceTest::cleanup() { TestSupport::removeSettings(); }

void AppearanceTest::styleSheet()
{
    const QString sheet = windowStyleSheet();
    // One pair of braces per rule makes 36 rules; adding or dropping a rule changes both numbers,
    // and unequal counts mean a brace is missing.
    QCOMPARE(sheet.count(QLatin1Char('}')), 36);
    QCOMPARE(sheet.count(QLatin1Char('{')), 36);
    QVERIFY(
        sheet.startsWith(QStringLiteral("Window {background: #EEE}QLabel, QPushButton, QSpinBox, QCheckBox, "
                                        "QComboBox {font-size: 12px; font-family: zvfont; color: #333}")));
    QVERIFY(sheet.endsWith(
        QStringLiteral("QScrollArea {border-radius: 3px; background: #FFF; border: 1px solid "
                       "#999}QToolTip {font-family: zvfont; font-size: 12px; background: #FFF; "
                       "color: #333; padding: 1px; border: 1px solid #666;}")));
    // Nothing takes the focus marks away: each kind of control that takes the focus has one.
    QVERIFY(!sheet.contains(QStringLiteral("outline: none")));
    QVERIFY(sheet.contains(QStringLiteral("QPushButton:focus, QCheckBox:focus {outline: 1px dashed #222}")));
    QVERIFY(
        sheet.contains(QStringLiteral("#addButton:focus, #startButton:focus {outline: 1px dashed #FFF}")));
    QVERIFY(sheet.contains(QStringLiteral("QComboBox:focus, QSpinBox:focus {border: 1px solid #61D}")));
    QVERIFY(sheet.contains(QStringLiteral("QSlider::handle:focus {")));
    // The arrows come from the embedded images.
    QCOMPARE(sheet.count(QStringLiteral("url(:/img/aup.svg)")), 1);
    QCOMPARE(sheet.count(QStringLiteral("url(:/img/adown.svg)")), 2);

    Window window;
    QCOMPARE(window.styleSheet(), sheet);
    QCOMPARE(window.layoutDirection(), Qt::RightToLeft);
    QCOMPARE(window.minimumSize(), QSize(800, 570));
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
            if (label->text() == Texts::settingsHeading())
                widget = label;
        }
    } else {
        widget = window.findChild<QWidget *>(kind);
    }
    QVERIFY(widget);
    // The sheet's font reaches a widget when it is polished, which a widget that is not yet
    // visible may still be waiting for.
    widget->ensurePolished();
    QCOMPARE(QFontInfo(widget->font()).family(), QStringLiteral("zvfont"));
    // pixelSize() is -1 for a font sized in points, so this also proves that the sheet's 12px won.
    QCOMPARE(widget->font().pixelSize(), 12);
}

ZORV_WIDGET_TEST_MAIN(AppearanceTest)
#include "tst_appearance.moc"
