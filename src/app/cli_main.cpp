// zorvencoder-cli: the window's run without the window, for scripts and servers.

#include "core/system/platform.h"
#include "core/settings/settingskeys.h"
#include "sleep/sleepinhibitor.h"
#include "core/tools/toolprocess.h"
#include "core/tools/tools.h"
#include "cli/clioptions.h"
#include "cli/probeline.h"
#include "cli/progressprinter.h"
#include "cli/shellcommand.h"
#include "core/encoding/encodercommand.h"
#include "core/encoding/encoderun.h"
#include "core/encoding/ffmpegreport.h"
#include "core/encoding/jobcount.h"
#include "core/encoding/loudness.h"
#include "core/encoding/outputnames.h"
#include "core/filelist/filelist.h"
#include "core/filelist/mediafiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QSocketNotifier>
#include <cstdio>
#include <functional>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

void write(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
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

// What a stop does, once main has set it up; called on the main thread only.
std::function<void(int)> stopRequested;

#ifdef Q_OS_WIN
void onConsoleStop(int number)
{
    // A thread of the system's calls this: the stop itself happens on the main thread, in its event loop.
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app,
            [number] {
                if (stopRequested)
                    stopRequested(number);
            },
            Qt::QueuedConnection);
}
#else
int signalPipe[2] = {-1, -1};

void onSignal(int number)
{
    const char byte = static_cast<char>(number);
    // Nothing else is safe in a signal handler; the event loop reads the byte.
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}
#endif

} // namespace

int main(int argc, char *argv[])
{
    Platform::startUp();
    // Tells the installer that this copy runs.
    Platform::holdRunningMark();
    QCoreApplication app(argc, argv);
    // The settings are the window's: the same name finds the same file.
    QCoreApplication::setApplicationName(QStringLiteral("ZorvEncoder"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZORV_CLI_VERSION));

    const CliDefaults defaults = loadDefaults(settingsFilePath());
    const CliParseResult parsed = parseCommandLine(QCoreApplication::arguments().mid(1), defaults);
    switch (parsed.action) {
    case CliParseResult::Action::Help:
        write(stdout, helpText(defaults));
        return 0;
    case CliParseResult::Action::Version:
        write(stdout, versionText());
        return 0;
    case CliParseResult::Action::Usage:
        write(stderr, usageErrorText(parsed.error));
        return 2;
    case CliParseResult::Action::Run:
        break;
    }
    const CliOptions &options = parsed.options;
    Priority::setIdle(options.idle);

    QStringList missing;
    QList<QByteArray> unnamed;
    const QStringList paths = expandMediaPaths(options.inputs, options.outputFolder, &missing, &unnamed);
    if (paths.isEmpty() && missing.isEmpty() && unnamed.isEmpty()) {
        write(stderr, usageErrorText(QStringLiteral("no media files in what was given")));
        return 2;
    }

    // A run of hours must not be cut short by the computer going to sleep, as the window's is not. Only
    // encoding holds it: printing the commands starts no run. It outlives the run, which may tell of its
    // end as it is destroyed.
    SleepInhibitor awake(QStringLiteral("zorvencoder-cli is encoding"));
    FileList files;
    EncodeRun run(&files);
    const QDir outputDir(options.outputFolder);
    RunCounts counts;
    // Every file the run was given, however it ends.
    const int listed = static_cast<int>(paths.size() + missing.size() + unnamed.size());
    int exitCode = 0;
    QElapsedTimer clock;
    clock.start();

    ProgressPrinter printer(stderrIsTerminal());
    bool summarized = false;
    const auto finish = [&] {
        if (summarized)
            return;
        summarized = true;
        // What a stop left undone, the job it killed included.
        counts.stopped = listed - counts.encoded - counts.failed - counts.rejected - counts.skipped;
        if (!options.printCommands)
            write(stderr, summaryText(counts, clock.elapsed() / 1000));
        const int code = exitCode != 0 ? exitCode : counts.failed > 0 || counts.rejected > 0 ? 1 : 0;
        // Queued: when nothing was left to probe the work ends before the event loop has started, and an exit
        // asked for then would be lost, leaving the program waiting for ever.
        QMetaObject::invokeMethod(
            &app, [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
    };
    QObject::connect(&run, &EncodeRun::runningChanged, &app, [&](bool running) {
        if (running) {
            awake.acquire();
            return;
        }
        awake.release();
        if (exitCode == 0)
            finish();
    });

    // A stop key or signal acts as the window's stop button: the jobs in hand are killed and their files go.
    stopRequested = [&](int number) {
        // A second key while stopping, or one after the run has ended, changes nothing.
        if (exitCode != 0 || summarized)
            return;
        exitCode = 128 + number;
        run.stop();
        finish();
    };
#ifdef Q_OS_WIN
    // The tools run in process groups of their own, so the console's keys reach this program alone.
    Platform::handleConsoleStop(onConsoleStop);
#else
    // A Ctrl-C reaches this program alone (the tools run in process groups of their own).
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) == 0) {
        auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [&] {
            char number = 0;
            if (::read(signalPipe[0], &number, 1) == 1)
                stopRequested(number);
        });
        struct sigaction action = {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
        // A closed terminal or a dropped ssh session stops the run as a Ctrl-C does, summary and all.
        sigaction(SIGHUP, &action, nullptr);
    }
#endif

    // Printed commands own standard output, so that it can go straight to a shell or to parallel.
    FILE *const linesStream = options.printCommands ? stderr : stdout;
    for (const QString &path : missing) {
        ProbedFile absent;
        absent.rejection = QStringLiteral("not found");
        const QString named = path.isEmpty() ? path : QDir::cleanPath(QFileInfo(path).absoluteFilePath());
        write(linesStream, probeLine(named, absent) + QLatin1Char('\n'));
        ++counts.rejected;
    }
    // Files that Qt can neither open nor name: told of, with their names' bytes, rather than dropped.
    for (const QByteArray &path : unnamed) {
        ProbedFile unreadable;
        unreadable.rejection = QStringLiteral("the file's name is not valid UTF-8; rename it");
        write(linesStream, probeLine(escapedPath(path), unreadable) + QLatin1Char('\n'));
        ++counts.rejected;
    }

    // What each probe found, in English; the entries hold it in the window's words.
    QHash<quint64, ProbedFile> probes;
    QObject::connect(
        &files, &FileList::probeReported, &app,
        [&](quint64 id, int processError, int probeExit, const QByteArray &output) {
            if (files.find(id))
                probes.insert(id, readProbeOutcome({processError, probeExit, output}));
        });
    // Every file's line, in the list's order, once its probe has ended.
    int reported = 0;
    const auto reportProbes = [&] {
        while (reported < files.count() && files.at(reported).probed) {
            const FileEntry &entry = files.at(reported);
            write(linesStream, probeLine(entry.absolutePath, probes.value(entry.id)) + QLatin1Char('\n'));
            if (entry.invalid)
                ++counts.rejected;
            ++reported;
        }
        return reported == files.count();
    };

    // The jobs in hand: when each started, and what its line showed last.
    struct Shown
    {
        qint64 start = 0;
        int permille = -1;
        std::optional<EncodePace> pace;
    };
    QHash<quint64, Shown> shown;
    // The media seconds of the files not started yet, for the batch's time left on a terminal.
    const auto tellQueued = [&] {
        qint64 milliseconds = 0;
        for (int row = 0; row < files.count(); ++row) {
            const FileEntry &entry = files.at(row);
            if (!entry.done && !entry.invalid && !shown.contains(entry.id))
                milliseconds += targetMilliseconds(options.encode.testMode, entry.duration);
        }
        printer.setQueuedSeconds(milliseconds / 1000);
    };
    QObject::connect(
        &run, &EncodeRun::jobStarted, &app, [&](quint64 id, int position, int total, const QString &) {
            shown.insert(id, Shown{clock.elapsed(), -1, std::nullopt});
            tellQueued();
            printer.setWidth(Platform::stderrColumns());
            const FileEntry *entry = files.find(id);
            write(stderr, printer.start(id, position, total,
                                        entry ? QFileInfo(entry->absolutePath).fileName() : QString()));
        });
    QObject::connect(&run, &EncodeRun::jobEnded, &app, [&](quint64 id, EncodeRun::JobEnd end) {
        const qint64 seconds = (clock.elapsed() - shown.take(id).start) / 1000;
        JobOutcome outcome = jobOutcome(end);
        if (outcome.outcome == FileOutcome::Encoded)
            ++counts.encoded;
        else if (outcome.outcome == FileOutcome::Failed)
            ++counts.failed;
        // The window's grey line under an encoded file, such as an output shorter than its input.
        const FileEntry *entry = files.find(id);
        if (outcome.outcome == FileOutcome::Encoded && entry)
            outcome.reason = jobNoteText(entry->notes);
        write(stderr, printer.end(id, outcome.outcome, seconds, outcome.reason));
    });
    QObject::connect(&files, &QAbstractItemModel::dataChanged, &app, [&](const QModelIndex &index) {
        const FileEntry &entry = files.at(index.row());
        const auto job = shown.find(entry.id);
        // A job's end is reported by the run, once it knows how the job went.
        if (job == shown.end() || entry.done)
            return;
        if (entry.progress == job->permille && entry.pace == job->pace)
            return;
        job->permille = entry.progress;
        job->pace = entry.pace;
        std::optional<double> speed;
        std::optional<qint64> left;
        if (entry.pace) {
            speed = entry.pace->speed;
            left = entry.pace->secondsLeft;
        }
        printer.setWidth(Platform::stderrColumns());
        write(stderr, printer.progress(entry.id, std::max(0, entry.progress), speed, left));
    });

    const auto startWork = [&] {
        // Files whose output is there already are left out, so that an interrupted batch can be run again.
        // Their names stay taken, as the run's own outputs are: a later file of the same base name goes to
        // the next free name instead of looking like it was done, and the run never writes over a kept
        // output.
        QSet<QString> taken;
        QSet<QString> kept;
        int valid = 0;
        for (int row = 0; row < files.count(); ++row)
            valid += files.at(row).invalid ? 0 : 1;
        int position = 0;
        QByteArray commands;
        for (int row = 0; row < files.count();) {
            const FileEntry &entry = files.at(row);
            if (entry.invalid) {
                ++row;
                continue;
            }
            ++position;
            EncodeInput input = encodeInput(entry);
            if (input.hdr())
                input.canToneMap = Tools::canToneMap(Tools::programPath(QStringLiteral("ffmpeg")));
            const QString base = uniqueOutputBase(
                outputBasePath(outputDir, fittedOutputName(input, options.encode, outputDir)), taken);
            taken.insert(outputKey(base));
            if (options.skipExisting && QFileInfo::exists(outputFile(base))) {
                kept.insert(outputKey(base));
                ++counts.skipped;
                write(stderr, printer.skipped(position, valid, QFileInfo(entry.absolutePath).fileName(),
                                              QStringLiteral("its output exists")));
                files.remove(entry.id);
                continue;
            }
            if (options.printCommands) {
                const QStringList arguments = encoderArguments(input, options.encode, base);
                const QString ffmpeg =
                    QFileInfo(Tools::programPath(QStringLiteral("ffmpeg"))).absoluteFilePath();
                QByteArray command;
                if (options.encode.loudness && input.hasAudio) {
                    const QStringList measure = loudnessMeasureArguments(input, options.encode);
                    // The filter's place in the list, as the program's own job has it.
                    const LoudnessMeasure any;
                    const int filterAt =
                        static_cast<int>(encoderArguments(input, options.encode, base, 0, &any)
                                             .indexOf(QStringLiteral("-filter:a")));
                    command = loudnessJobShellCommand(
                        ShellLoudness{logHead(measure), measure, loudnessFilterTemplate(options.encode),
                                      filterAt},
                        logFile(base), ffmpeg, arguments, partFile(base), outputFile(base), options.idle);
                } else {
                    command = jobShellCommand(logHead(arguments), logFile(base), ffmpeg, arguments,
                                              partFile(base), outputFile(base), options.idle);
                }
                if (!options.nulTerminated && splitsLines(command)) {
                    // Cut in two, the rest of its line would run as a command of its own.
                    ProbedFile refused;
                    refused.rejection = lineBreakRejection();
                    write(linesStream, probeLine(entry.absolutePath, refused) + QLatin1Char('\n'));
                    ++counts.rejected;
                } else {
                    commands += command;
                    commands += options.nulTerminated ? '\0' : '\n';
                }
            }
            ++row;
        }
        if (options.printCommands) {
            std::fwrite(commands.constData(), 1, static_cast<size_t>(commands.size()), stdout);
            std::fflush(stdout);
            finish();
            return;
        }
        run.setJobLimit(jobCountFor(options.jobs));
        run.start(outputDir, options.encode, kept);
        if (!run.isRunning())
            finish();
    };

    bool started = false;
    QObject::connect(&files, &FileList::probeEnded, &app, [&] {
        // A stop during the probes has ended the program's work: nothing starts after it.
        if (!started && !summarized && reportProbes()) {
            started = true;
            startWork();
        }
    });
    files.append(paths);
    if (!started && reportProbes()) {
        started = true;
        startWork();
    }
    const int code = app.exec();
    // What it would stop is about to go.
    stopRequested = nullptr;
    return exitCode != 0 ? exitCode : code;
}
