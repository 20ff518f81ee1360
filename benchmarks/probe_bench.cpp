// Adds every *.mp4 of a folder to a fresh window in one selection, as the add button does, and reports how
// long it takes until every row's probe has ended, with the real ffprobe beside the executable, and what the
// window itself spends on the way.
//
//   probe_bench MEDIA_FOLDER [hidden | dropped]
//
// The window is shown, as the user sees it, unless "hidden" is given: that leaves out the cost of laying out
// and painting the list. With "dropped" the folder itself is handed over, as a drop of it on the window or
// its name on the command line does, and the window finds the files in it.
//
// Prints key=value lines: files, add_ms (the add call itself), elapsed_ms (from the selection until the last
// probe has ended), self_cpu_ms (this process only, without its children, over that time), self_peak_kib
// (the most resident memory of this process alone above that of the empty window), max_gap_ms (the longest
// wait of a 10 ms timer between the add's return and the last probe's end), paint_ms (one repaint of the
// list after scrolling to its end), failed (rows marked invalid), peak_running and limit (of the probe
// queue), list_writes (writes of the run's list on disk while the rows were added and probed: none, since
// probes are never written) and list_write_ms (what one write of that list costs at this many rows, as a run
// makes one as each job starts).

#include "core/filelist/filelist.h"
#include "core/filelist/probequeue.h"
#include "core/session/runrecord.h"

#include "gui/window.h"

#include "benchsupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSaveFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

int main(int argc, char *argv[])
{
    Bench::useOffscreenPlatform();
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const QString mode = arguments.size() == 3 ? arguments.at(2) : QString();
    const bool hidden = mode == QStringLiteral("hidden");
    const bool dropped = mode == QStringLiteral("dropped");
    if (arguments.size() < 2 || arguments.size() > 3 || (arguments.size() == 3 && !hidden && !dropped)) {
        Bench::fail(QStringLiteral("usage: probe_bench MEDIA_FOLDER [hidden | dropped]"));
        return 2;
    }
    const QDir folder(arguments.at(1));
    QStringList paths;
    const QStringList names = folder.entryList({QStringLiteral("*.mp4")}, QDir::Files, QDir::Name);
    for (const QString &name : names)
        paths << folder.absoluteFilePath(name);
    if (paths.isEmpty()) {
        Bench::fail(QStringLiteral("no *.mp4 in ") + folder.absolutePath());
        return 2;
    }
    if (!Bench::toolsReady())
        return 2;
    Bench::removeSettings();

    Window window;
    window.resize(900, 600);
    if (!hidden)
        window.show();
    // As the program's main does once the window is up: the run's list is then live, as it is for a user.
    window.restoreOrAdd({});
    FileList *files = Bench::fileList(&window);
    const RunRecord *record = window.findChild<RunRecord *>();
    // The empty window, laid out and painted once, is what the rows' memory is measured from.
    QCoreApplication::processEvents();
    if (!hidden)
        window.repaint();
    const long emptyPeakKib = Bench::selfPeakKib();

    int ended = 0;
    QObject::connect(files, &FileList::probeEnded, &window, [&ended] { ++ended; });

    QElapsedTimer clock;
    const double cpuBefore = Bench::selfCpuMs();
    clock.start();
    const int added = dropped ? window.addPaths({folder.absolutePath()}) : window.appendFiles(paths);
    const qint64 addNs = clock.nsecsElapsed();

    // How long the event loop keeps a 10 ms timer waiting while the list fills: the longest pause the user
    // feels.
    QElapsedTimer gapClock;
    gapClock.start();
    qint64 lastTickNs = 0;
    qint64 maxGapNs = 0;
    QTimer ticker;
    ticker.setInterval(10);
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, &window, [&] {
        const qint64 now = gapClock.nsecsElapsed();
        maxGapNs = std::max(maxGapNs, now - lastTickNs);
        lastTickNs = now;
    });
    ticker.start();

    qint64 elapsedNs = 0;
    const bool allProbed = Bench::runUntil(
        [&] {
            if (ended < added)
                return false;
            elapsedNs = clock.nsecsElapsed();
            return true;
        },
        30 * 60 * 1000);
    ticker.stop();
    const double cpu = Bench::selfCpuMs() - cpuBefore;

    // Painting what shows after a jump to the end of the list.
    double paintMs = -1;
    if (!hidden) {
        auto *area = window.findChild<QScrollArea *>(QStringLiteral("fileList"));
        QCoreApplication::processEvents();
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
        QElapsedTimer paintClock;
        paintClock.start();
        area->viewport()->repaint();
        paintMs = paintClock.nsecsElapsed() / 1e6;
    }
    const long peakKib = Bench::selfPeakKib() - emptyPeakKib;

    int failed = 0;
    for (int i = 0; i < files->count(); ++i)
        failed += files->at(i).invalid ? 1 : 0;

    // One write of the run's list at this size, made as the record makes it: the whole list, replaced.
    QElapsedTimer writeClock;
    writeClock.start();
    QSaveFile listCopy(QCoreApplication::applicationDirPath() + QStringLiteral("/bench.list.json"));
    const bool listWritten = listCopy.open(QIODevice::WriteOnly) &&
                             listCopy.write(runListToJson(record->snapshot())) > 0 && listCopy.commit();
    const double listWriteMs = listWritten ? writeClock.nsecsElapsed() / 1e6 : -1.0;
    QFile::remove(listCopy.fileName());

    Bench::report("files", added);
    Bench::report("add_ms", addNs / 1e6);
    Bench::report("elapsed_ms", allProbed ? elapsedNs / 1e6 : -1.0);
    Bench::report("self_cpu_ms", cpu);
    Bench::report("self_peak_kib", static_cast<qint64>(peakKib));
    Bench::report("max_gap_ms", maxGapNs / 1e6);
    Bench::report("paint_ms", paintMs);
    Bench::report("failed", failed);
    Bench::report("peak_running", files->probeQueue()->peakRunning());
    Bench::report("limit", files->probeQueue()->limit());
    Bench::report("list_writes", record->writes());
    Bench::report("list_write_ms", listWriteMs);
    if (!allProbed) {
        Bench::fail(QStringLiteral("timed out with %1 of %2 rows probed").arg(ended).arg(added));
        return 1;
    }
    return 0;
}
