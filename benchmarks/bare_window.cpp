// The yardstick for the window program's start: an empty Qt Widgets window of a given size, and nothing
// else. Links only what any Qt Widgets program links.
//
//   bare_window WIDTH HEIGHT [raster]
//
// With "raster" it asks for raster windows only, as the window program does, and so skips loading the
// OpenGL driver that Qt loads for a first window by default: against that, what remains is the program's
// own work.

#include <QApplication>
#include <QWidget>

#include <cstring>

int main(int argc, char *argv[])
{
    if (argc >= 4 && std::strcmp(argv[3], "raster") == 0)
        QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    QApplication app(argc, argv);
    const QStringList arguments = QApplication::arguments();
    QWidget window;
    if (arguments.size() >= 3)
        window.resize(arguments.at(1).toInt(), arguments.at(2).toInt());
    window.show();
    return app.exec();
}
