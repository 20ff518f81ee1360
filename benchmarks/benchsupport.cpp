/*
 * Shared groundwork for the benchmarks: it prepares a fresh window's surroundings, finds the
 * window's parts by searching its children, waits on conditions while events keep flowing, and
 * prints figures. The platform choice must precede the application object, while the tool check
 * needs that object to know the program's folder.
 */
#include "benchsupport.h"

#include "core/encoding/encoderun.h"
#include "core/filelist/filelist.h"
#include "core/settings/settingskeys.h"
#include "core/tools/tools.h"

#include "gui/window.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <sys/resource.h>

namespace Bench {

void useOffscreenPlatform()
{
    // A platform already named in the environment wins, so a benchmark can still be run on a real
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

bool toolsReady()
{
    if (Tools::present(QCoreApplication::applicationDirPath(), Tools::executableSuffix()))
        return true;
    fail(QStringLiteral("ffprobe and ffmpeg must be beside the executable, in ") +
         QCoreApplication::applicationDirPath());
    return false;
}

void removeSettings()
{
    QFile::remove(settingsFilePath());
    // A run list left by an earlier benchmark would be offered back, and its question would wait for a user.
    QFile::remove(QFileInfo(settingsFilePath()).absolutePath() + QStringLiteral("/ZorvEncoder.list.json"));
}

FileList *fileList(Window *window) { return window->findChild<FileList *>(); }

EncodeRun *encodeRun(Window *window) { return window->findChild<EncodeRun *>(); }

QPushButton *startButton(Window *window)
{
    return window->findChild<QPushButton *>(QStringLiteral("startButton"));
}

int rowCount(Window *window) { return fileList(window)->count(); }

const FileEntry &entry(Window *window, int index) { return fileList(window)->at(index); }

bool runUntil(const std::function<bool()> &done, int timeoutMs, int pollMs)
{
    // A condition that already holds returns at once, without handling any events.
    if (done())
        return true;
    QEventLoop loop;
    bool reached = false;
    QTimer poll;
    poll.setInterval(pollMs);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) {
            reached = true;
            loop.quit();
        }
    });
    // With the loop as context, a timeout still pending after an early finish dies with the loop
    // instead of touching this ended call.
    QTimer::singleShot(timeoutMs, &loop, [&] { loop.quit(); });
    poll.start();
    loop.exec();
    // A timeout does not look again: with 5 ms allowed and a 10 ms poll, the check at the top
    // normally decides.
    return reached;
}

namespace {

double cpuMs(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    const auto ms = [](const timeval &t) {
        // For example, 2 s and 500000 us give 2000 + 500 = 2500 ms.
        return t.tv_sec * 1000.0 + t.tv_usec / 1000.0;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

} // namespace

double selfCpuMs() { return cpuMs(RUSAGE_SELF); }

double childrenCpuMs() { return cpuMs(RUSAGE_CHILDREN); }

long selfPeakKib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // A high-water mark that never falls, so growth is measured by subtracting an earlier reading.
    return usage.ru_maxrss;
}

void report(const char *key, const QString &value)
{
    std::printf("%s=%s\n", key, value.toUtf8().constData());
    // Piped output is block-buffered; flushing hands each figure over even if the benchmark dies
    // later.
    std::fflush(stdout);
}

void report(const char *key, double value) { report(key, QString::number(value, 'f', 1)); }

void report(const char *key, int value) { report(key, QString::number(value)); }

void report(const char *key, qint64 value) { report(key, QString::number(value)); }

void fail(const QString &message) { std::fprintf(stderr, "%s\n", message.toUtf8().constData()); }

} // namespace Bench
