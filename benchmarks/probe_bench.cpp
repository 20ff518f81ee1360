// Adds every *.mp4 of a folder to a fresh window in one selection, as the add button does, and reports how
// long it takes until every row's probe has ended, with the real ffprobe beside the executable.
//
//   probe_bench MEDIA_FOLDER [hidden]
//
// The window is shown, as the user sees it, unless "hidden" is given: that leaves out the cost of laying out
// and painting the list.
//
// Prints key=value lines: files, add_ms (appendFiles itself), elapsed_ms (from the selection until the last
// probe has ended), self_cpu_ms (this process only, over that time), failed (rows marked invalid),
// peak_running and limit (of the probe queue).

#include "benchsupport.h"
#include "filelist/addfiles.h"
#include "filelist/probequeue.h"
#include "filelist/wfile.h"
#include "window/window.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>

int main(int argc, char *argv[])
{
    Bench::useOffscreenPlatform();
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const bool hidden = arguments.size() == 3 && arguments.at(2) == QStringLiteral("hidden");
    if (arguments.size() != 2 && !hidden) {
        Bench::fail(QStringLiteral("usage: probe_bench MEDIA_FOLDER [hidden]"));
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
    if (!hidden)
        window.show();
    auto *introLabel = window.findChild<QLabel *>(QStringLiteral("introLabel"));

    QElapsedTimer clock;
    const double cpuBefore = Bench::selfCpuMs();
    clock.start();
    const int added = appendFiles(&window, paths, introLabel);
    const qint64 addNs = clock.nsecsElapsed();

    // Rows only ever become probed, so the scan resumes where it stopped last time.
    int firstPending = 0;
    qint64 elapsedNs = 0;
    const bool allProbed = Bench::runUntil(
        [&] {
            const int rows = Bench::rowCount(&window);
            while (firstPending < rows && Bench::row(&window, firstPending)->isProbed())
                ++firstPending;
            if (firstPending < rows)
                return false;
            elapsedNs = clock.nsecsElapsed();
            return true;
        },
        30 * 60 * 1000);
    const double cpu = Bench::selfCpuMs() - cpuBefore;

    int failed = 0;
    for (int i = 0; i < Bench::rowCount(&window); ++i)
        failed += Bench::row(&window, i)->invalid ? 1 : 0;

    Bench::report("files", added);
    Bench::report("add_ms", addNs / 1e6);
    Bench::report("elapsed_ms", allProbed ? elapsedNs / 1e6 : -1.0);
    Bench::report("self_cpu_ms", cpu);
    Bench::report("failed", failed);
    Bench::report("peak_running", window.probeQueue->peakRunning());
    Bench::report("limit", window.probeQueue->limit());
    if (!allProbed) {
        Bench::fail(QStringLiteral("timed out with %1 of %2 rows probed").arg(firstPending).arg(added));
        return 1;
    }
    return 0;
}
