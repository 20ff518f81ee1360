// One file through the run, whole or in pieces, as the rule for long files would cut it.
//
//   segment_bench MEDIA OUTPUT_FOLDER JOBS RULE
//     JOBS: the run's job count, 0 for the automatic one (one per processor within the memory). RULE: "off"
//     (every file whole) or THRESHOLD[:SHORTEST[:MAX]] in seconds and pieces, the fields of SegmentRule
//     that are not given keeping their values. Prints pieces (the video processes the job ran), wall_ms
//     (the start until the run is over), children_cpu_ms, peak_rss_kib (the most memory the run's ffmpeg
//     processes held at once, added up, sampled every 50 ms), output (the kept file) and result.

#include "core/encoding/encodercommand.h"
#include "core/encoding/encoderun.h"
#include "core/encoding/jobcount.h"
#include "core/encoding/segments.h"
#include "core/filelist/filelist.h"
#include "core/settings/encodesettings.h"

#include "benchsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <optional>

namespace {

std::optional<SegmentRule> readRule(const QString &text)
{
    SegmentRule rule;
    if (text == QLatin1String("off")) {
        rule.offered = false;
        return rule;
    }
    rule.offered = true;
    const QStringList fields = text.split(QLatin1Char(':'));
    int *const targets[] = {&rule.thresholdSeconds, &rule.shortestPieceSeconds, &rule.maxPieces};
    if (fields.size() > 3)
        return std::nullopt;
    for (int i = 0; i < fields.size(); ++i) {
        bool ok = false;
        *targets[i] = fields.at(i).toInt(&ok);
        if (!ok || *targets[i] < 0)
            return std::nullopt;
    }
    return rule;
}

// The resident memory, in KiB, of the processes below `pid` (not `pid` itself).
long descendantsRssKib(const QString &pid)
{
    long sum = 0;
    const QStringList tasks =
        QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        QFile children(QStringLiteral("/proc/%1/task/%2/children").arg(pid, task));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> pids = children.readAll().simplified().split(' ');
        for (const QByteArray &child : pids) {
            if (child.isEmpty())
                continue;
            QFile status(QStringLiteral("/proc/%1/status").arg(QString::fromLatin1(child)));
            if (status.open(QIODevice::ReadOnly)) {
                for (const QByteArray &line : status.readAll().split('\n')) {
                    if (line.startsWith("VmRSS:"))
                        sum += line.mid(6).trimmed().split(' ').value(0).toLong();
                }
            }
            sum += descendantsRssKib(QString::fromLatin1(child));
        }
    }
    return sum;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const std::optional<SegmentRule> rule = readRule(arguments.value(4));
    if (arguments.size() != 5 || !rule) {
        Bench::fail(
            QStringLiteral("usage: segment_bench MEDIA OUTPUT_FOLDER JOBS off|THRESHOLD[:SHORTEST[:MAX]]"));
        return 2;
    }
    if (!Bench::toolsReady())
        return 2;

    FileList files;
    EncodeRun run(&files);
    run.setJobLimit(jobCountFor(arguments.at(3).toInt()));
    run.setSegmentRule(*rule);
    files.append({QFileInfo(arguments.at(1)).absoluteFilePath()});
    if (!Bench::runUntil([&files] { return files.at(0).probed; }, 60000) || files.at(0).invalid) {
        Bench::fail(QStringLiteral("the probe of %1 failed").arg(arguments.at(1)));
        return 1;
    }
    QString kept;
    QObject::connect(&run, &EncodeRun::outputKept, &run,
                     [&kept](quint64, const QString &path) { kept = path; });

    long peak = 0;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, &sampler, [&peak] {
        peak = std::max(peak, descendantsRssKib(QString::number(QCoreApplication::applicationPid())));
    });
    sampler.start(50);
    const double childrenBefore = Bench::childrenCpuMs();
    QElapsedTimer clock;
    clock.start();
    run.start(QDir(arguments.at(2)), EncodeSettings());
    if (!Bench::runUntil([&run] { return !run.isRunning(); }, 4 * 60 * 60 * 1000, 5)) {
        Bench::fail(QStringLiteral("the run did not end"));
        return 1;
    }
    const qint64 wallNs = clock.nsecsElapsed();
    sampler.stop();

    const QByteArray log = kept.isEmpty() ? QByteArray() : [&kept] {
        QFile file(logFile(kept.chopped(4)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    Bench::report("pieces", static_cast<int>(log.count(" -an ")));
    Bench::report("wall_ms", wallNs / 1e6);
    Bench::report("children_cpu_ms", Bench::childrenCpuMs() - childrenBefore);
    Bench::report("peak_rss_kib", static_cast<double>(peak));
    Bench::report("output", kept);
    const QString message = files.at(0).message;
    Bench::report("result", kept.isEmpty() ? (message.isEmpty() ? QStringLiteral("failed") : message)
                                           : QStringLiteral("ok"));
    return kept.isEmpty() ? 1 : 0;
}
