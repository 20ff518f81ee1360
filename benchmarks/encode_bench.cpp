// The program's own cost around one ffmpeg job, and how quickly a stop click ends a job.
//
//   encode_bench run MEDIA OUTPUT_FOLDER ARGUMENTS_FILE
//     One run over MEDIA as the only row. Prints wall_ms (start click until the run is over), self_cpu_ms
//     (this process only, over the run), children_cpu_ms (ffmpeg), args_match (the log's first line is the
//     argument list written to ARGUMENTS_FILE, one argument after another, each ended by a NUL byte),
//     log_head, output_bytes and result (ok, or the row's message).
//   encode_bench stop OUTPUT_FOLDER REPEATS DELAY_MS JOBS MEDIA...
//     With the settings file's jobs at JOBS, REPEATS times: start a run over the MEDIA, click stop after
//     DELAY_MS, and print stop_jobs (the jobs in hand at the click), stop_part_bytes and stop_log_bytes
//     (what they had on disk just before the click, summed; -1 when a file was missing), stop_return_ms
//     (until the click returns) and stop_clear_ms (until the run is over, every ffmpeg has gone and every
//     job's .part and log are deleted; -1 if that never happens). The stop must delete exactly those: a
//     finished output of an earlier run in the folder stays, as it should.
//   encode_bench batch OUTPUT_FOLDER JOBS MEDIA...
//     One run over all the MEDIA with the settings file's jobs at JOBS (0: automatic). Prints jobs (what
//     the run used), wall_ms (start click until the run is over), children_cpu_ms, encoded (rows that kept an
//     output) and result (ok, or the first row's message).

#include "core/encoding/encodercommand.h"
#include "core/encoding/encoderun.h"
#include "core/filelist/filelist.h"
#include "core/settings/settingskeys.h"
#include "core/settings/settingsstore.h"

#include "gui/settingspanel.h"
#include "gui/window.h"

#include "benchsupport.h"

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

// The entries of a fresh window for `media`, whose outputs go to `outputFolder`, once their probes have
// ended; empty when one cannot be encoded.
QList<quint64> addMedia(Window &window, const QStringList &media, const QString &outputFolder)
{
    window.setOutputFolder(outputFolder);
    if (window.outputFolder() != QDir(outputFolder).absolutePath()) {
        Bench::fail(QStringLiteral("cannot use the output folder ") + outputFolder);
        return {};
    }
    // Absolute with '/' separators, as the file dialog hands paths over.
    QStringList paths;
    for (const QString &file : media)
        paths << QFileInfo(file).absoluteFilePath();
    window.appendFiles(paths);
    if (Bench::rowCount(&window) != media.size()) {
        Bench::fail(QStringLiteral("cannot add ") + media.join(QStringLiteral(", ")));
        return {};
    }
    QList<quint64> ids;
    for (int row = 0; row < media.size(); ++row) {
        if (!Bench::runUntil([&window, row] { return Bench::entry(&window, row).probed; }, 60000) ||
            Bench::entry(&window, row).invalid) {
            Bench::fail(QStringLiteral("the probe of %1 failed: %2")
                            .arg(media.at(row), Bench::entry(&window, row).message));
            return {};
        }
        ids << Bench::entry(&window, row).id;
    }
    return ids;
}

// The settings file the window reads as a run starts.
void setJobs(int jobs)
{
    SettingsStore store(settingsFilePath());
    store.setValue(Keys::jobs(), jobs);
    store.sync();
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
    QProcess *process = run->encoderProcess(id);
    const QString outputBase = run->outputBase(id);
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
    const EncodeInput input = encodeInput(file);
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
        const QList<quint64> inHand = run->entriesInHand();
        if (inHand.isEmpty()) {
            Bench::fail(QStringLiteral("the start click started no ffmpeg"));
            return 1;
        }
        if (Bench::runUntil([&] { return !window.isRunning(); }, delayMs)) {
            Bench::fail(QStringLiteral("the encode ended before the stop click; use a longer clip"));
            return 1;
        }
        // The jobs in hand at the click, which may differ from those at the start when one has ended.
        QList<qint64> pids;
        QStringList files;
        for (quint64 id : run->entriesInHand()) {
            pids << run->encoderProcess(id)->processId();
            files << partFile(run->outputBase(id)) << logFile(run->outputBase(id));
        }
        const auto bytes = [](const QString &path) {
            const QFileInfo info(path);
            return info.exists() ? info.size() : qint64(-1);
        };
        qint64 partBytes = 0;
        qint64 logBytes = 0;
        for (int f = 0; f < files.size(); ++f) {
            const qint64 size = bytes(files.at(f));
            qint64 &sum = f % 2 == 0 ? partBytes : logBytes;
            sum = size < 0 || sum < 0 ? -1 : sum + size;
        }

        QElapsedTimer clock;
        clock.start();
        click(window);
        const qint64 returnNs = clock.nsecsElapsed();
        const auto clear = [&] {
            if (window.isRunning() || ffmpegChildren() != 0)
                return false;
            for (qint64 pid : pids) {
                if (processExists(pid))
                    return false;
            }
            for (const QString &file : files) {
                if (QFile::exists(file))
                    return false;
            }
            return true;
        };
        qint64 clearNs = returnNs;
        if (!clear())
            clearNs = Bench::runUntil(clear, 10000, 1) ? clock.nsecsElapsed() : -1000000;

        Bench::report("stop_jobs", int(pids.size()));
        Bench::report("stop_part_bytes", partBytes);
        Bench::report("stop_log_bytes", logBytes);
        Bench::report("stop_return_ms", returnNs / 1e6);
        Bench::report("stop_clear_ms", clearNs / 1e6);
        if (clearNs < 0)
            status = 1;
        // The stopped jobs' processes are deleted later; let that happen before the next start.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return status;
}

int measureBatch(Window &window, const QList<quint64> &ids)
{
    EncodeRun *run = Bench::encodeRun(&window);
    const double childrenBefore = Bench::childrenCpuMs();
    QElapsedTimer clock;
    clock.start();
    click(window);
    const int jobs = run->jobLimit();
    if (!Bench::runUntil([&] { return !window.isRunning(); }, 4 * 60 * 60 * 1000, 5)) {
        Bench::fail(QStringLiteral("the run did not end"));
        return 1;
    }
    const qint64 wallNs = clock.nsecsElapsed();
    int encoded = 0;
    QString result = QStringLiteral("ok");
    for (quint64 id : ids) {
        const FileEntry &file = *Bench::fileList(&window)->find(id);
        if (file.message.isEmpty() && file.progress == 1000)
            ++encoded;
        else if (result == QLatin1String("ok"))
            result = file.message;
    }
    Bench::report("jobs", jobs);
    Bench::report("wall_ms", wallNs / 1e6);
    Bench::report("children_cpu_ms", Bench::childrenCpuMs() - childrenBefore);
    Bench::report("encoded", encoded);
    Bench::report("result", result);
    return encoded == ids.size() ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    Bench::useOffscreenPlatform();
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const QString mode = arguments.value(1);
    const bool run = mode == QStringLiteral("run") && arguments.size() == 5;
    const bool stop = mode == QStringLiteral("stop") && arguments.size() >= 7;
    const bool batch = mode == QStringLiteral("batch") && arguments.size() >= 5;
    if (!run && !stop && !batch) {
        Bench::fail(QStringLiteral("usage: encode_bench run MEDIA OUTPUT_FOLDER ARGUMENTS_FILE\n"
                                   "       encode_bench stop OUTPUT_FOLDER REPEATS DELAY_MS JOBS MEDIA...\n"
                                   "       encode_bench batch OUTPUT_FOLDER JOBS MEDIA..."));
        return 2;
    }
    if (!Bench::toolsReady())
        return 2;
    Bench::removeSettings();
    // One row alone takes one job whatever the setting; the others say how many.
    setJobs(run ? 1 : arguments.at(stop ? 5 : 3).toInt());

    Window window;
    // The clicks of this program come by design closer together than a user's double click.
    qint64 fakeNow = 0;
    window.setClickClock([&fakeNow] { return fakeNow += 10 * Window::clickGuardMs; });
    window.show();
    const QStringList media = run ? arguments.mid(2, 1) : arguments.mid(stop ? 6 : 4);
    const QString output = run ? arguments.at(3) : arguments.at(2);
    const QList<quint64> ids = addMedia(window, media, output);
    if (ids.isEmpty())
        return 1;
    if (run)
        return measureRun(window, ids.first(), arguments.at(4));
    if (batch)
        return measureBatch(window, ids);
    return measureStops(window, arguments.at(3).toInt(), arguments.at(4).toInt());
}
