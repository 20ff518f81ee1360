#include "core/system/platform.h"
#include "core/system/quitsignals.h"
#include "gui/window.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>

#ifdef ZORV_STATIC_QT
#include <QtPlugin>
#ifdef Q_OS_WIN
Q_IMPORT_PLUGIN(QWindowsIntegrationPlugin)
#endif
Q_IMPORT_PLUGIN(QSvgIconPlugin)
#endif

int main(int argc, char *argv[])
{
    // Before anything can start a tool, so that no tool escapes the guard it sets up.
    Platform::startUp();
    QCoreApplication::setApplicationName(QStringLiteral("ZorvEncoder"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0.0"));
    // Both only take effect before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    // Nothing here draws with OpenGL. Without this, the first window Qt creates on X11 loads the OpenGL
    // driver, in case a GL widget should join it later; that was most of the wait for the window to appear.
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    QApplication app(argc, argv);
    // Not before the application object: the first icon fixes for good where Qt looks for its image
    // plug-ins, and before the object exists that is not yet the program's folder. A Qt deployed beside the
    // executable (Windows) would then never read SVG, and the style sheets' chevrons would vanish with it.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/img/icon.svg")));
    // Lets the desktop match the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(ZORV_APP_ID));
    Window window;
    // Ended by the system or a terminal, the program closes as it does for the user, less the question
    // about a run going on: whoever sent the signal cannot answer it.
    QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::received, &window,
                     [&window] { window.closeWithoutAsking(); });
    window.show();
    // Once the window is up: the run list is read, and its question asked, after the start-up the user
    // waits for.
    const QStringList paths = QApplication::arguments().mid(1);
    QTimer::singleShot(0, &window, [&window, paths] { window.restoreOrAdd(paths); });
    return app.exec();
}
