// Starts the program named on its command line (with the arguments that follow) as a tool, prints the tool's
// process id on a line of its own and waits to be killed: the child guard's test ends it and then looks for
// the tool. With "--run" first, the tool is started the way probes are, else the way encoders are.

#include "core/system/platform.h"
#include "core/tools/toolprocess.h"
#include "core/tools/toolrun.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.isEmpty())
        return 2;
    Platform::startUp();
    qint64 toolId = 0;
    ToolProcess process;
    ToolRun run;
    if (arguments.first() == QLatin1String("--run")) {
        arguments.removeFirst();
        run.start(arguments.takeFirst(), arguments);
        toolId = run.processId();
    } else {
        process.start(arguments.takeFirst(), arguments);
        if (process.waitForStarted())
            toolId = process.processId();
    }
    if (toolId <= 0)
        return 1;
    std::printf("%lld\n", static_cast<long long>(toolId));
    std::fflush(stdout);
    return app.exec();
}
