// zorvencoder-cli: the window's run without the window, for scripts and servers.

#include "app/platform.h"
#include "app/settingskeys.h"
#include "app/texts.h"
#include "app/toolprocess.h"
#include "app/tools.h"
#include "cli/clioptions.h"
#include "cli/probeline.h"
#include "cli/progressprinter.h"
#include "cli/shellcommand.h"
#include "encoding/encodercommand.h"
#include "encoding/encoderun.h"
#include "encoding/outputnames.h"
#include "filelist/filelist.h"
#include "filelist/mediafiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSocketNotifier>
#include <cstdio>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

// Flushes at once: standard output is buffered when it goes to a pipe, and its lines would arrive
// late there otherwise.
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

// What the row would say about a file its probe rejected, in English.
ProbedFile probedFile(const FileEntry &entry)
{
    ProbedFile file;
    file.report.duration = entry.duration;
    file.report.width = entry.width;
    file.report.height = entry.height;
    file.report.infoLines = entry.infoLines;
    // `read` tells a file that was read but turned down (two audio tracks, say) from one whose
    // information never came; the last two branches below clear it.
    file.read = true;
    if (!entry.invalid)
        return file;
    // The cause is recovered from the displayed text, by comparing it with the same Texts strings.
    if (entry.message == Texts::multipleAudio()) {
        file.rejection = QStringLiteral("more than one audio track");
    } else if (entry.message == Texts::multipleVideo()) {
        file.rejection = QStringLiteral("more than one video track");
    } else if (entry.message == Texts::probeReadError()) {
        file.read = false;
        file.rejection = QStringLiteral("could not read the file's information");
    } else {
        file.read = false;
        // 0 to 5 are the values of QProcess::ProcessError. The text is rebuilt for each and
        // compared, so a message made with 0 gives "ffprobe failed to run (error 0)"; one that
        // matches none leaves the rejection empty for the fallback below.
        for (int error = 0; error <= 5; ++error) {
            if (entry.message == Texts::probeProcessError().arg(error))
                file.rejection = QStringLiteral("ffprobe failed to run (error %1)").arg(error);
        }
        if (file.rejection.isEmpty())
            file.rejection = QStringLiteral("could not read the file's information");
    }
    return file;
}

// In English, why a job failed; the window's row says it in Persian.
QString failureReason(const QString &message)
{
    // Works back from the row's text, like probedFile; a message that matches none of the three
    // counts as a failure to run ffmpeg.
    if (message == Texts::encoderFailed())
        return QStringLiteral("ffmpeg failed; see the log beside the output");
    if (message == Texts::incompleteOutput())
        return QStringLiteral("the output is incomplete; see the log beside the output");
    if (message == Texts::outputFolderUnavailable())
        return QStringLiteral("the output folder is gone or cannot be written");
    return QStringLiteral("ffmpeg could not be run");
}

#ifndef Q_OS_WIN
// End 0 is read by the event loop, end 1 written by the handler. Global, because a signal handler
// is given nothing but the signal's number.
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

    // The output folder is passed as the one to skip, so earlier results lying under an input
    // folder are not encoded again.
    const QStringList paths = expandMediaPaths(options.inputs, options.outputFolder);
    if (paths.isEmpty()) {
        write(stderr, usageErrorText(QStringLiteral("no media files in what was given")));
        return 2;
    }

    // The list must outlive the run: destroying a run with a live ffmpeg ends its job, which still
    // writes to the list. Locals are destroyed in reverse order, so the list is declared first.
    FileList files;
    EncodeRun run(&files);
    const QDir outputDir(options.outputFolder);
    RunCounts counts;
    // Stays 0 until a signal arrives; the handlers below read it to tell a stop from a normal end.
    int exitCode = 0;
    QElapsedTimer clock;
    clock.start();

#ifndef Q_OS_WIN
    // A Ctrl-C reaches this program alone (the tools run in process groups of their own); it then stops the
    // job itself, as the window's stop button does.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) == 0) {
        auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [&] {
            char number = 0;
            if (::read(signalPipe[0], &number, 1) != 1)
                return;
            // 128 plus the signal's number is the shell's convention: Ctrl-C gives 128 + 2 = 130.
            // It must be set before run.stop(), which can emit runningChanged before it returns;
            // with 0 still here, that handler would print the summary and exit as after a normal
            // end.
            exitCode = 128 + number;
            run.stop();
            QCoreApplication::exit(exitCode);
        });
        struct sigaction action = {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
    }
#endif

    // Every file's line, in the list's order, once its probe has ended.
    int reported = 0;
    // Probes may end out of order, so printing halts at the first row still being probed. With
    // rows 0 and 2 probed, only row 0 is printed; when row 1 ends, rows 1 and 2 follow together.
    // `reported` carries over between calls, so no row is printed or counted twice.
    const auto reportProbes = [&] {
        while (reported < files.count() && files.at(reported).probed) {
            const FileEntry &entry = files.at(reported);
            const ProbedFile probed = probedFile(entry);
            // Printed commands own standard output, so that it can go straight to a shell or to parallel.
            write(options.printCommands ? stderr : stdout,
                  probeLine(entry.absolutePath, probed) + QLatin1Char('\n'));
            if (entry.invalid)
                ++counts.rejected;
            ++reported;
        }
        return reported == files.count();
    };

    ProgressPrinter printer(stderrIsTerminal());
    quint64 shown = 0;
    qint64 jobStart = 0;
    int lastPermille = -1;
    std::optional<EncodePace> lastPace;
    QObject::connect(&run, &EncodeRun::jobStarted, &app, [&](int position, int total) {
        // Ties the dataChanged handler below to this job's entry and clears what the last job
        // showed, so that the new job's first figures are not taken for a repeat.
        shown = run.currentEntry();
        jobStart = clock.elapsed();
        lastPermille = -1;
        lastPace.reset();
        const FileEntry *entry = files.find(shown);
        write(stderr,
              printer.start(position, total, entry ? QFileInfo(entry->absolutePath).fileName() : QString()));
    });
    QObject::connect(&files, &QAbstractItemModel::dataChanged, &app, [&](const QModelIndex &index) {
        const FileEntry &entry = files.at(index.row());
        if (entry.id != shown)
            return;
        if (entry.done) {
            // With no entry shown, a later change to this row cannot count the job a second time.
            shown = 0;
            const qint64 seconds = (clock.elapsed() - jobStart) / 1000;
            if (entry.message.isEmpty() || entry.messageIsNote) {
                ++counts.encoded;
                write(stderr, printer.end(FileOutcome::Encoded, seconds));
            } else if (exitCode == 0) {
                ++counts.failed;
                write(stderr, printer.end(FileOutcome::Failed, seconds, failureReason(entry.message)));
            }
            return;
        }
        if (entry.progress == lastPermille && entry.pace == lastPace)
            return;
        lastPermille = entry.progress;
        lastPace = entry.pace;
        std::optional<double> speed;
        std::optional<qint64> left;
        if (entry.pace) {
            speed = entry.pace->speed;
            left = entry.pace->secondsLeft;
        }
        write(stderr, printer.progress(std::max(0, entry.progress), speed, left));
    });

    const auto finish = [&] {
        write(stderr, summaryText(counts, clock.elapsed() / 1000) + QLatin1Char('\n'));
        // Skipped files do not affect the code: 3 encoded and 2 skipped give 0, while a single
        // failed or rejected file gives 1.
        QCoreApplication::exit(counts.failed > 0 || counts.rejected > 0 ? 1 : 0);
    };
    QObject::connect(&run, &EncodeRun::runningChanged, &app, [&](bool running) {
        if (!running && exitCode == 0)
            finish();
    });

    const auto startWork = [&] {
        // Files whose output is there already are left out, so that an interrupted batch can be run again.
        QSet<QString> taken;
        int position = 0;
        QByteArray commands;
        // The index steps forward only when the entry stays: removing row 2 moves the old row 3
        // into its place, so the same index is looked at again.
        for (int row = 0; row < files.count();) {
            const FileEntry &entry = files.at(row);
            if (entry.invalid) {
                ++row;
                continue;
            }
            ++position;
            const EncodeInput input{entry.absolutePath, entry.baseName, entry.width, entry.height};
            const QString base = uniqueOutputBase(
                outputBasePath(outputDir, fittedOutputName(input, options.encode, outputDir)), taken);
            if (options.skipExisting && QFileInfo::exists(outputFile(base))) {
                ++counts.skipped;
                write(stderr, printer.skipped(position, files.count() - counts.rejected,
                                              QFileInfo(entry.absolutePath).fileName(),
                                              QStringLiteral("its output exists")));
                // Removed so that the run does not encode it. `entry` refers to this row and must
                // not be used after the call.
                files.remove(entry.id);
                continue;
            }
            taken.insert(outputKey(base));
            if (options.printCommands) {
                const QStringList arguments = encoderArguments(input, options.encode, base);
                commands += jobShellCommand(
                    logHead(arguments), logFile(base),
                    QFileInfo(Tools::programPath(QStringLiteral("ffmpeg"))).absoluteFilePath(), arguments,
                    partFile(base), outputFile(base), options.idle);
                // NUL keeps a command whole for readers such as xargs -0, even if a file name in
                // it contains a line break.
                commands += options.nulTerminated ? '\0' : '\n';
            }
            ++row;
        }
        if (options.printCommands) {
            // Written by length, since the bytes may contain NULs that would end a C string early.
            std::fwrite(commands.constData(), 1, static_cast<size_t>(commands.size()), stdout);
            std::fflush(stdout);
            QCoreApplication::exit(counts.rejected > 0 ? 1 : 0);
            return;
        }
        run.start(outputDir, options.encode);
        // A run that finds nothing pending never turns on, so no runningChanged comes and the
        // summary has to be asked for here.
        if (!run.isRunning())
            finish();
    };

    bool started = false;
    // Connected before append, so that a probe ending during it is not missed. `started` is set
    // before startWork, so that a probeEnded arriving meanwhile cannot begin the work twice.
    QObject::connect(&files, &FileList::probeEnded, &app, [&] {
        if (!started && reportProbes()) {
            started = true;
            startWork();
        }
    });
    files.append(paths);
    // When all probes are over by the time append returns, no later signal would start the work.
    if (!started && reportProbes()) {
        started = true;
        startWork();
    }
    const int code = app.exec();
    // A signal's code takes precedence over the one the event loop returned.
    return exitCode != 0 ? exitCode : code;
}
