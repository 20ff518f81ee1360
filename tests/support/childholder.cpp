// Starts the program named on its command line (with the arguments that follow) as a tool, prints the tool's
// process id on a line of its own and waits to be killed: the child guard's test ends it and then looks for
// the tool.

#include "app/platform.h"
#include "app/toolprocess.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.isEmpty())
        return 2;
    Platform::startUp();
    ToolProcess tool;
    tool.start(arguments.takeFirst(), arguments);
    if (!tool.waitForStarted())
        return 1;
    std::printf("%lld\n", static_cast<long long>(tool.processId()));
    std::fflush(stdout);
    return app.exec();
}
