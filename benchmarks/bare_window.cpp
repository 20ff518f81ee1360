// The yardstick for the window program's start: an empty Qt Widgets window of a given size, and nothing
// else. Links only what any Qt Widgets program links.
//
//   bare_window WIDTH HEIGHT

#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList arguments = QApplication::arguments();
    QWidget window;
    if (arguments.size() >= 3)
        window.resize(arguments.at(1).toInt(), arguments.at(2).toInt());
    window.show();
    return app.exec();
}
