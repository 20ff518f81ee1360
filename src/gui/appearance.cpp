#include "gui/appearance.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QPalette>
#include <QStyle>
#include <QTranslator>
#include <QWidget>

namespace {

QString resourceText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

QString windowStyleSheet()
{
    // Read once: every window of the program takes the same sheet.
    static const QString sheet = resourceText(QStringLiteral(":/style/window.qss"));
    return sheet;
}

QString dialogStyleSheet()
{
    static const QString sheet = resourceText(QStringLiteral(":/style/dialog.qss"));
    return sheet;
}

void setLookProperty(QWidget *widget, const char *name, bool value)
{
    const QVariant old = widget->property(name);
    if (old.isValid() && old.toBool() == value)
        return;
    widget->setProperty(name, value);
    // The sheet matches properties when it polishes a widget, not when it paints one. A widget not polished
    // yet takes the property at its first polish; re-polishing costs, so only on a change.
    if (!widget->testAttribute(Qt::WA_WState_Polished))
        return;
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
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

QString shownPath(const QString &path)
{
    return QChar(0x202A) + QDir::toNativeSeparators(path) + QChar(0x202C);
}
