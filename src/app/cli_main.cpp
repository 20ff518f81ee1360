// zorvencoder-cli: the window's run without the window, for scripts and servers.

#include "core/encoding/encoderun.h"
#include "core/filelist/filelist.h"
#include "core/filelist/mediafiles.h"
#include "core/settings/settingskeys.h"
#include "core/system/platform.h"
#include "core/system/quitsignals.h"
#include "core/system/terminalstop.h"
#include "core/tools/toolprocess.h"
#include "core/version.h"

#include "sleep/sleepinhibitor.h"

#include "cli/clioptions.h"
#include "cli/clirun.h"

#include <QCoreApplication>
#include <QPointer>

#include <cstdio>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

void write(FILE *stream, const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

bool stderrIsTerminal()
{
#ifdef Q_OS_WIN
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

// The run a console's stop key stops, while there is one.
QPointer<CliRun> stopTarget;

// A thread of the system's calls this on Windows: the stop itself happens on the main thread, in its event
// loop.
void onConsoleStop(int number)
{
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app,
            [number] {
                if (stopTarget)
                    stopTarget->stop(number);
            },
            Qt::QueuedConnection);
}

} // namespace

int main(int argc, char *argv[])
{
    Platform::startUp();
    // Tells the installer that this copy runs.
    Platform::holdRunningMark();
    QCoreApplication app(argc, argv);
    // The settings are the window's: the same name finds the same file.
    QCoreApplication::setApplicationName(QStringLiteral("ZorvEncoder"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZORV_VERSION));

    const CliDefaults defaults = loadDefaults(settingsFilePath());
    const CliParseResult parsed = parseCommandLine(QCoreApplication::arguments().mid(1), defaults);
    switch (parsed.action) {
    case CliParseResult::Action::Help:
        write(stdout, helpText(defaults).toUtf8());
        return 0;
    case CliParseResult::Action::Version:
        write(stdout, versionText().toUtf8());
        return 0;
    case CliParseResult::Action::Usage:
        write(stderr, usageErrorText(parsed.error).toUtf8());
        return 2;
    case CliParseResult::Action::Run:
        break;
    }
    const CliOptions &options = parsed.options;
    Priority::setIdle(options.idle);

    const PathIntake intake = takePaths(options.inputs, PathSource::Named, options.outputFolder);
    if (intake.rows.empty() && intake.rejected.empty()) {
        // Media given, but all of it in the output folder: not a usage error, but nothing this run may take.
        if (!intake.skippedFolders.isEmpty()) {
            write(stderr, skippedFoldersText(intake.skippedFolders).toUtf8());
            write(stderr, QByteArrayLiteral("zorvencoder-cli: nothing to encode: what was given lies in the "
                                            "output folder, which is never read from\n"));
            return 1;
        }
        write(stderr, usageErrorText(QStringLiteral("no media files in what was given")).toUtf8());
        return 2;
    }

    // A run of hours must not be cut short by the computer going to sleep, as the window's is not. Only
    // encoding holds it: printing the commands starts no run. It outlives the run, which may tell of its
    // end as it is destroyed.
    SleepInhibitor awake(QStringLiteral("zorvencoder-cli is encoding"));
    FileList files;
    EncodeRun run(&files);
    QObject::connect(&run, &EncodeRun::runningChanged, &awake, [&awake](bool running) {
        if (running)
            awake.acquire();
        else
            awake.release();
    });
    CliOutput output;
    output.out = [](const QByteArray &bytes) {
        write(stdout, bytes);
    };
    output.err = [](const QByteArray &bytes) {
        write(stderr, bytes);
    };
    output.columns = [] {
        return Platform::stderrColumns();
    };
    output.terminal = stderrIsTerminal();
    CliRun cliRun(options, files, run, output);
    QObject::connect(&cliRun, &CliRun::finished, &app, [](int code) { QCoreApplication::exit(code); });

    // A Ctrl-C, a closed terminal or a dropped ssh session stops the run, summary and all; the tools run in
    // process groups of their own, so the keys reach this program alone. A signal ignored from the start, as
    // under nohup, stays ignored.
    QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::received, &cliRun,
                     [&cliRun](int number) { cliRun.stop(number); });
    // Ctrl+Z stops the tools as well, which the terminal cannot reach in their own groups.
    TerminalStop terminalStop;
    QObject::connect(&terminalStop, &TerminalStop::stopRequested, &cliRun,
                     [&cliRun] { cliRun.suspend(TerminalStop::stopHere); });
    stopTarget = &cliRun;
    Platform::handleConsoleStop(onConsoleStop);

    cliRun.start(intake);
    const int code = app.exec();
    // What it would stop is about to go.
    stopTarget = nullptr;
    return code;
}
