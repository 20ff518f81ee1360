#include "core/filelist/filelist.h"
#include "core/settings/settingskeys.h"
#include "core/system/desktop.h"
#include "core/system/handoff.h"
#include "core/system/platform.h"
#include "core/system/quitsignals.h"
#include "core/version.h"

#include "gui/appearance.h"
#include "gui/guiarguments.h"
#include "gui/window.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QSaveFile>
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
    // Tells the installer that this copy runs.
    Platform::holdRunningMark();
    QCoreApplication::setApplicationName(QStringLiteral("ZorvEncoder"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZORV_VERSION));
    // Both only take effect before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    // Nothing here draws with OpenGL. Without this, the first window Qt creates on X11 loads the OpenGL
    // driver, in case a GL widget should join it later; that was most of the wait for the window to appear.
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    // Before the application object, which needs a display: help and version print without one.
    QStringList rawArguments;
    for (int i = 1; i < argc; ++i)
        rawArguments << QString::fromLocal8Bit(argv[i]);
    const GuiArguments asked = parseGuiArguments(rawArguments);
    if (asked.action != GuiArguments::Action::Open) {
        QCoreApplication console(argc, argv);
        Desktop::attachParentConsole();
        QFile out;
        if (!out.open(stdout, QIODevice::WriteOnly))
            return 1;
        out.write((asked.action == GuiArguments::Action::Help
                       ? guiHelpText(QDir::toNativeSeparators(settingsFilePath()))
                       : guiVersionText(QCoreApplication::applicationVersion()))
                      .toUtf8());
        return 0;
    }
    QApplication app(argc, argv);
    installQtTranslation(&app);

    // One window per settings file: files for a window already open go to it, and this copy ends. Before
    // anything of the window is built, which costs far more than the handover.
    HandoffPoint handoff(Handoff::folderFor(settingsFilePath()));
    // Spelled by Qt, which reads Windows' wide command line, and with Qt's own options gone.
    QStringList startPaths = parseGuiArguments(QApplication::arguments().mid(1)).paths;
    for (QString &path : startPaths)
        path = QDir::current().absoluteFilePath(path);
    if (!startPaths.isEmpty() && handoff.handOver(startPaths, 15000))
        return 0;
    handoff.claim();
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
    QObject::connect(&handoff, &HandoffPoint::arrived, &window,
                     [&window](const QStringList &paths) { window.takeHandedOver(paths); });
    // For the installer's test: ZORV_LIST_FILE names a file that holds the list's paths, one a line, after
    // every change of the list, so that a script can see which files reached this window.
    const QString listFile = qEnvironmentVariable("ZORV_LIST_FILE");
    if (!listFile.isEmpty()) {
        auto *files = window.findChild<FileList *>();
        auto writeList = [files, listFile] {
            QSaveFile out(listFile);
            if (!out.open(QIODevice::WriteOnly))
                return;
            for (int row = 0; row < files->count(); ++row)
                out.write(files->at(row).absolutePath.toUtf8() + '\n');
            out.commit();
        };
        QObject::connect(files, &FileList::rowsInserted, &window, writeList);
        QObject::connect(files, &FileList::rowsRemoved, &window, writeList);
        writeList();
    }
    window.show();
    // Once the window is up: the run list is read, and its question asked, after the start-up the user
    // waits for.
    QTimer::singleShot(0, &window, [&window, startPaths] { window.restoreOrAdd(startPaths); });
    return app.exec();
}
