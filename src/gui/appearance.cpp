#include "gui/appearance.h"

#include <QApplication>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QPalette>
#include <QStyle>
#include <QTranslator>
#include <QWidget>

QString windowStyleSheet()
{
    static const char *const rules[] = {
        "Window {background: #EEE}",
        "QLabel, QPushButton, QSpinBox, QCheckBox, QComboBox "
        "{font-size: 12px; font-family: zvfont; color: #333}",
        "QLabel:disabled, QPushButton:disabled, QSpinBox:disabled, QCheckBox:disabled, QComboBox:disabled "
        "{color: #999;}",
        "QPushButton {border: 0; border-radius: 3px; padding: 4px 0 7px}",
        // Focus marks, which only the keyboard brings: buttons and boxes take no focus from a click.
        "QPushButton:focus, QCheckBox:focus {outline: 1px dashed #222}",
        "#addButton:focus, #startButton:focus {outline: 1px dashed #FFF}",
        "QComboBox:focus, QSpinBox:focus {border: 1px solid #61D}",
        "QSpinBox {height: 24px; background: #FFF; border: 1px solid #999; border-radius: 3px; padding-left: "
        "5px}",
        "QSpinBox::up-button {width: 12px; border: 0; margin-right: 3px}",
        "QSpinBox::up-arrow {image: url(:/img/aup.svg); width: 8px; height: 8px;}",
        "QSpinBox::down-button {width: 12px; border: 0; margin-right: 3px}",
        "QSpinBox::down-arrow {image: url(:/img/adown.svg); width: 8px; height: 8px;}",
        "QCheckBox {height: 22px}",
        "QCheckBox::indicator {margin-top: 1px; border: 3px solid #BBB; background-color: #FFF; "
        "border-radius: 3px; width: 11px; height: 11px; margin-left: 2px}",
        "QCheckBox::indicator:checked {background-color: #61D}",
        "QCheckBox::indicator:checked:disabled {border: 3px solid #DDD; background-color: #bea8dd}",
        "QCheckBox::indicator:disabled {border: 3px solid #DDD; background-color: #DDD}",
        "QComboBox {height: 24px; background: #FFF; color: #333; border: 1px solid #999; border-radius: 3px; "
        "padding-left: 5px}",
        "QComboBox::drop-down {width: 24px; height: 24px; border: 0}",
        "QComboBox::down-arrow {image: url(:/img/adown.svg); width: 10px; height: 10px}",
        "QComboBox QAbstractItemView {selection-background-color: #61D; selection-color: #FFF; border: 1px "
        "solid #999; background: #FFF; color: #444}",
        "QScrollBar {width: 3px; background: #DDD;}",
        "QScrollBar::handle {background: #999}",
        "QScrollBar::add-line, QScrollBar::sub-line {border: 0; height: 0}",
        "QScrollBar::up-arrow, QScrollBar::down-arrow {border: 0; width: 0; height: 0}",
        "QScrollBar::add-page, QScrollBar::sub-page {background: none}",
        "QComboBox QAbstractItemView::disabled {color: #BBB}",
        "QProgressBar {border: 1px solid grey; border-radius: 3px;}",
        "QProgressBar::chunk {background-color: #087; width: 1px;}",
        "QSlider {height: 24px}",
        "QSlider::groove:horizontal {background: #AAA; height: 2px}",
        "QSlider::handle {width: 12px; height: 12px; margin-top: -5px; margin-bottom: -5px; "
        "border-radius: 6px; background: #61F}",
        "QSlider::handle:focus {width: 6px; height: 6px; border: 3px solid #61F; background: #FFF}",
        "QSlider::sub-page {background: "
        "qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #AAA, stop:1 #8e48f0)}",
        // A slider whose value is not used (the boost while the loudness is evened) looks it, as a disabled
        // check box does.
        "QSlider::handle:disabled {background: #bea8dd}",
        "QSlider::sub-page:disabled {background: #CCC}",
        "QScrollArea {border-radius: 3px; background: #FFF; border: 1px solid #999}",
        "QToolTip {font-family: zvfont; font-size: 12px; background: #FFF; color: #333; padding: 1px; "
        "border: 1px solid #666;}",
    };
    QString sheet;
    for (const char *rule : rules)
        sheet += QString::fromUtf8(rule);
    return sheet;
}

void applyWindowAppearance(QWidget *window)
{
    // A face that fails to register is not fatal: the sheets then fall back to the default font.
    QFontDatabase::addApplicationFont(QStringLiteral(":/font/fn.ttf"));
    QFontDatabase::addApplicationFont(QStringLiteral(":/font/fb.ttf"));
    window->setLayoutDirection(Qt::RightToLeft);
    window->setMinimumSize(800, 570);
    window->setStyleSheet(windowStyleSheet());
    QApplication::setPalette(interfacePalette());
}

QPalette interfacePalette()
{
    // The sheet paints dark text on light greys and leaves the rest to the palette: a dark desktop theme's
    // palette would put its light text on the sheet's light backgrounds and Qt's own file dialogs would
    // draw the window's dark text on its dark ones. The style's own palette is the light one in every style
    // Qt ships, whatever the desktop's theme.
    QPalette palette = QApplication::style()->standardPalette();
    // Disabled texts would otherwise get a light embossed copy behind them.
    palette.setBrush(QPalette::Disabled, QPalette::Light, QBrush(QColor(0, 0, 0, 0)));
    return palette;
}

QString qtTranslationFolder(const QStringList &folders, const QString &name)
{
    for (const QString &folder : folders) {
        if (!folder.isEmpty() && QFileInfo::exists(folder + QLatin1Char('/') + name + QStringLiteral(".qm")))
            return folder;
    }
    return QString();
}

bool installQtTranslation(QCoreApplication *app)
{
    // A copy that brings its own Qt (Windows) ships the file beside Qt's libraries, which lie beside the
    // program; a system's Qt (Debian's qttranslations5-l10n) keeps it in its translations folder.
    const QString name = QStringLiteral("qtbase_fa");
    const QString folder =
        qtTranslationFolder({QCoreApplication::applicationDirPath(),
                             QCoreApplication::applicationDirPath() + QStringLiteral("/translations"),
                             QLibraryInfo::location(QLibraryInfo::TranslationsPath)},
                            name);
    if (folder.isEmpty())
        return false;
    auto *translator = new QTranslator(app);
    if (!translator->load(name, folder)) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}
