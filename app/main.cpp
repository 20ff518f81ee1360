#include "window/window.h"

#include <QApplication>
#include <QIcon>

#ifdef ZORV_STATIC_QT
#include <QtPlugin>
#ifdef Q_OS_WIN
Q_IMPORT_PLUGIN(QWindowsIntegrationPlugin)
#endif
Q_IMPORT_PLUGIN(QSvgIconPlugin)
#endif

int main(int argc, char *argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("ZorvEncoder"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0.0"));
    // Both only take effect before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QApplication app(argc, argv);
    // Not before the application object: the first icon fixes for good where Qt looks for its image
    // plug-ins, and before the object exists that is not yet the program's folder. A Qt deployed beside the
    // executable (Windows) would then never read SVG, and the style sheets' chevrons would vanish with it.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/img/icon.svg")));
    Window window;
    window.show();
    return app.exec();
}
