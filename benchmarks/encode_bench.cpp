// The program's own cost around one ffmpeg job, and how quickly a stop click ends a job.
//
//   encode_bench run MEDIA OUTPUT_FOLDER ARGUMENTS_FILE
//     One run over MEDIA as the only row. Prints wall_ms (start click until the run is over), self_cpu_ms
//     (this process only, over the run), children_cpu_ms (ffmpeg), args_match (the log's first line is the
//     argument list written to ARGUMENTS_FILE, one argument after another, each ended by a NUL byte),
//     log_head, output_bytes and result (ok, or the row's message).
//   encode_bench stop MEDIA OUTPUT_FOLDER REPEATS DELAY_MS
//     REPEATS times: start a run, click stop after DELAY_MS, and print stop_mp4_bytes and stop_log_bytes
//     (what was on disk just before the click; -1 for a missing file), stop_return_ms (until the click
//     returns) and stop_clear_ms (until the run is over, ffmpeg has gone and both the MP4 and the log are
//     deleted; -1 if that never happens).

#include "benchsupport.h"
#include "core/encoding/encodercommand.h"
#include "core/encoding/encoderun.h"
#include "core/filelist/filelist.h"
#include "gui/settingspanel.h"
#include "gui/window.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <cerrno>
#include <csignal>
#include <sys/types.h>

namespace {

// The one entry of a fresh window whose output goes to `outputFolder`, once its probe has ended; 0 when
// it cannot be encoded.
quint64 addMedia(Window &window, const QString &media, const QString &outputFolder)
{
    window.setOutputFolder(outputFolder);
    if (window.outputFolder() != QDir(outputFolder).absolutePath()) {
        Bench::fail(QStringLiteral("cannot use the output folder ") + outputFolder);
        return 0;
    }
    // Absolute with '/' separators, as the file dialog hands paths over.
    window.appendFiles({QFileInfo(media).absoluteFilePath()});
    if (Bench::rowCount(&window) != 1) {
        Bench::fail(QStringLiteral("cannot add ") + media);
        return 0;
    }
    if (!Bench::runUntil([&window] { return Bench::entry(&window, 0).probed; }, 60000) ||
        Bench::entry(&window, 0).invalid) {
        Bench::fail(QStringLiteral("the probe of %1 failed: %2").arg(media, Bench::entry(&window, 0).message));
        return 0;
    }
    return Bench::entry(&window, 0).id;
}

// The start/stop button, as a user clicks it.
void click(Window &window) { Bench::startButton(&window)->click(); }

EncodeSettings currentSettings(Window &window)
{
    return window.findChild<SettingsPanel *>(QStringLiteral("settingsPanel"))->settings();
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

int measureRun(Window &window, quint64 id, const QString &argumentsFile)
{
    const double selfBefore = Bench::selfCpuMs();
    const double childrenBefore = Bench::childrenCpuMs();
    QElapsedTimer clock;
    clock.start();
    EncodeRun *run = Bench::encodeRun(&window);
    click(window);
    QProcess *process = run->encoderProcess();
    const QString outputBase = run->currentOutputBase();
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
    const FileEntry &file = *Bench::fileList(&window)->find(id);
    const EncodeInput input{file.absolutePath, file.baseName, file.width, file.height};
    const QStringList arguments = encoderArguments(input, currentSettings(window), outputBase);
    QFile log(outputBase + QStringLiteral(".log"));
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

    const bool ok = file.message.isEmpty() && file.progress == 1000;
    Bench::report("wall_ms", endNs / 1e6);
    Bench::report("self_cpu_ms", self);
    Bench::report("children_cpu_ms", children);
    Bench::report("args_match", match ? QStringLiteral("yes") : QStringLiteral("no"));
    Bench::report("log_head", QString::fromUtf8(logLine.trimmed()));
    Bench::report("output_bytes", QFileInfo(outputBase + QStringLiteral(".mp4")).size());
    Bench::report("result", ok ? QStringLiteral("ok") : file.message);
    return ok && match ? 0 : 1;
}

int measureStops(Window &window, int repeats, int delayMs)
{
    int status = 0;
    EncodeRun *run = Bench::encodeRun(&window);
    for (int i = 0; i < repeats; ++i) {
        click(window);
        if (!run->encoderProcess()) {
            Bench::fail(QStringLiteral("the start click started no ffmpeg"));
            return 1;
        }
        const qint64 pid = run->encoderProcess()->processId();
        const QString mp4 = run->currentOutputBase() + QStringLiteral(".mp4");
        const QString log = run->currentOutputBase() + QStringLiteral(".log");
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
        click(window);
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
    // The clicks of this program come by design closer together than a user's double click.
    qint64 fakeNow = 0;
    window.setClickClock([&fakeNow] { return fakeNow += 10 * Window::clickGuardMs; });
    window.show();
    const quint64 id = addMedia(window, arguments.at(2), arguments.at(3));
    if (!id)
        return 1;
    if (run)
        return measureRun(window, id, arguments.at(4));
    return measureStops(window, arguments.at(4).toInt(), arguments.at(5).toInt());
}
