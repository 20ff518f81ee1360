// The program's own cost around one ffmpeg job, and how quickly a stop click ends a job.
//
//   encode_bench run MEDIA OUTPUT_FOLDER ARGUMENTS_FILE
//     One run over MEDIA as the only row. Prints wall_ms (start click until the run is over), self_cpu_ms
//     (this process only, over the run), children_cpu_ms (ffmpeg), args_match (the log's first line is the
//     argument list written to ARGUMENTS_FILE, one argument after another, each ended by a NUL byte),
//     log_head, output_bytes and result (ok, or the row's message).
//   encode_bench stop MEDIA OUTPUT_FOLDER REPEATS DELAY_MS
//     REPEATS times: start a run, click stop after DELAY_MS, and print stop_mp4_bytes and stop_log_bytes
//     (what was on disk just before the click; -1 for a missing file), stop_return_ms (until startOrStop
//     returns) and stop_clear_ms (until the run is over, ffmpeg has gone and both the MP4 and the log are
//     deleted; -1 if that never happens).

#include "benchsupport.h"
#include "encoding/encodercommand.h"
#include "filelist/addfiles.h"
#include "filelist/wfile.h"
#include "window/window.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <cerrno>
#include <csignal>
#include <sys/types.h>

namespace {

// The one row of a fresh window whose output goes to `outputFolder`, once its probe has ended.
WFile *addMedia(Window &window, const QString &media, const QString &outputFolder)
{
    window.setOutputFolder(outputFolder);
    if (window.outputDir.absolutePath() != QDir(outputFolder).absolutePath()) {
        Bench::fail(QStringLiteral("cannot use the output folder ") + outputFolder);
        return nullptr;
    }
    // Absolute with '/' separators, as the file dialog hands paths over.
    appendFiles(&window, {QFileInfo(media).absoluteFilePath()},
                window.findChild<QLabel *>(QStringLiteral("introLabel")));
    WFile *file = Bench::row(&window, 0);
    if (!Bench::runUntil([file] { return file->isProbed(); }, 60000) || file->invalid) {
        Bench::fail(QStringLiteral("the probe of %1 failed: %2").arg(media, file->errorLabel->text()));
        return nullptr;
    }
    return file;
}

// Children of this process that are still there, reaped or not, named ffmpeg.
int ffmpegChildren()
{
    int count = 0;
    const QStringList tasks =
        QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        QFile children(QStringLiteral("/proc/self/task/%1/children").arg(task));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> pids = children.readAll().simplified().split(' ');
        for (const QByteArray &pid : pids) {
            QFile comm(QStringLiteral("/proc/%1/comm").arg(QString::fromLatin1(pid)));
            if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "ffmpeg")
                ++count;
        }
    }
    return count;
}

bool processExists(qint64 pid) { return kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH; }

int measureRun(Window &window, WFile *file, const QString &argumentsFile)
{
    const double selfBefore = Bench::selfCpuMs();
    const double childrenBefore = Bench::childrenCpuMs();
    QElapsedTimer clock;
    clock.start();
    window.startOrStop();
    QProcess *process = window.encoderProcess;
    if (!process) {
        Bench::fail(QStringLiteral("the start click started no ffmpeg"));
        return 1;
    }
    qint64 endNs = -1;
    double self = 0, children = 0;
    const auto checkEnd = [&] {
        if (endNs >= 0 || window.isRunning())
            return;
        endNs = clock.nsecsElapsed();
        self = Bench::selfCpuMs() - selfBefore;
        children = Bench::childrenCpuMs() - childrenBefore;
    };
    // Connected after the window's own handlers, so these run once the job's end has been handled; the
    // polling only backs them up.
    QObject::connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &window,
                     checkEnd);
    QObject::connect(process, &QProcess::errorOccurred, &window, checkEnd);
    if (!Bench::runUntil(
            [&] {
                checkEnd();
                return endNs >= 0;
            },
            30 * 60 * 1000)) {
        Bench::fail(QStringLiteral("the run did not end"));
        return 1;
    }

    // The same computation as the job's, so the list can be checked against the log's first line.
    const EncodeInput input{file->fileInfo.absoluteFilePath(), file->fileInfo.baseName(), file->width,
                            file->height};
    const QStringList arguments = encoderArguments(input, window.currentSettings(), window.outputBase);
    QFile log(window.outputBase + QStringLiteral(".log"));
    QByteArray logLine;
    if (log.open(QIODevice::ReadOnly))
        logLine = log.readLine();
    const QByteArray expected = logHead(arguments);
    const bool match = !logLine.isEmpty() && expected.startsWith(logLine) && logLine.endsWith("\r\n");

    QFile list(argumentsFile);
    if (!list.open(QIODevice::WriteOnly)) {
        Bench::fail(QStringLiteral("cannot write ") + argumentsFile);
        return 1;
    }
    for (const QString &argument : arguments)
        list.write(argument.toUtf8() + '\0');
    list.close();

    const bool ok = file->errorLabel->isHidden() && file->progressBar->value() == 1000;
    Bench::report("wall_ms", endNs / 1e6);
    Bench::report("self_cpu_ms", self);
    Bench::report("children_cpu_ms", children);
    Bench::report("args_match", match ? QStringLiteral("yes") : QStringLiteral("no"));
    Bench::report("log_head", QString::fromUtf8(logLine.trimmed()));
    Bench::report("output_bytes", QFileInfo(window.outputBase + QStringLiteral(".mp4")).size());
    Bench::report("result", ok ? QStringLiteral("ok") : file->errorLabel->text());
    return ok && match ? 0 : 1;
}

int measureStops(Window &window, int repeats, int delayMs)
{
    int status = 0;
    for (int i = 0; i < repeats; ++i) {
        window.startOrStop();
        if (!window.encoderProcess) {
            Bench::fail(QStringLiteral("the start click started no ffmpeg"));
            return 1;
        }
        const qint64 pid = window.encoderProcess->processId();
        const QString mp4 = window.outputBase + QStringLiteral(".mp4");
        const QString log = window.outputBase + QStringLiteral(".log");
        if (Bench::runUntil([&] { return !window.isRunning(); }, delayMs)) {
            Bench::fail(QStringLiteral("the encode ended before the stop click; use a longer clip"));
            return 1;
        }
        const auto bytes = [](const QString &path) {
            const QFileInfo info(path);
            return info.exists() ? info.size() : qint64(-1);
        };
        const qint64 mp4Bytes = bytes(mp4);
        const qint64 logBytes = bytes(log);

        QElapsedTimer clock;
        clock.start();
        window.startOrStop();
        const qint64 returnNs = clock.nsecsElapsed();
        const auto clear = [&] {
            return !window.isRunning() && !processExists(pid) && ffmpegChildren() == 0 &&
                   !QFile::exists(mp4) && !QFile::exists(log);
        };
        qint64 clearNs = returnNs;
        if (!clear())
            clearNs = Bench::runUntil(clear, 10000, 1) ? clock.nsecsElapsed() : -1000000;

        Bench::report("stop_mp4_bytes", mp4Bytes);
        Bench::report("stop_log_bytes", logBytes);
        Bench::report("stop_return_ms", returnNs / 1e6);
        Bench::report("stop_clear_ms", clearNs / 1e6);
        if (clearNs < 0)
            status = 1;
        // The stopped job's process is deleted later; let that happen before the next start.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return status;
}

} // namespace

int main(int argc, char *argv[])
{
    Bench::useOffscreenPlatform();
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const QString mode = arguments.value(1);
    const bool run = mode == QStringLiteral("run") && arguments.size() == 5;
    const bool stop = mode == QStringLiteral("stop") && arguments.size() == 6;
    if (!run && !stop) {
        Bench::fail(QStringLiteral("usage: encode_bench run MEDIA OUTPUT_FOLDER ARGUMENTS_FILE\n"
                                   "       encode_bench stop MEDIA OUTPUT_FOLDER REPEATS DELAY_MS"));
        return 2;
    }
    if (!Bench::toolsReady())
        return 2;
    Bench::removeSettings();

    Window window;
    window.show();
    WFile *file = addMedia(window, arguments.at(2), arguments.at(3));
    if (!file)
        return 1;
    if (run)
        return measureRun(window, file, arguments.at(4));
    return measureStops(window, arguments.at(4).toInt(), arguments.at(5).toInt());
}
