#include "core/encoding/encodercommand.h"
#include "core/encoding/encoderun.h"
#include "core/encoding/segments.h"
#include "core/filelist/filelist.h"
#include "core/settings/encodesettings.h"

#include "support/testsupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

// A real encode of a 40 s clip in pieces against a single encode of the same clip: the moving picture
// and a tone whose pitch changes every second would show any join that shifted, dropped or doubled time.

namespace {

constexpr int timeout = 300000;

struct Stream
{
    QString profile;
    int level = 0;
    int width = 0;
    int height = 0;
    double duration = 0;
};

struct Packets
{
    QList<double> times; // presentation times in decoding order
    QList<double> keyTimes;
    QList<int> sizes;
};

QJsonObject probe(const QString &file, const QStringList &extra)
{
    return QJsonDocument::fromJson(TestSupport::probeJson(file, extra)).object();
}

Stream stream(const QString &file, const char *type)
{
    const QJsonArray streams =
        probe(file, {QStringLiteral("-show_streams"), QStringLiteral("-select_streams"), QLatin1String(type)})
            .value(QStringLiteral("streams"))
            .toArray();
    const QJsonObject found = streams.isEmpty() ? QJsonObject() : streams.first().toObject();
    return {found.value(QStringLiteral("profile")).toString(), found.value(QStringLiteral("level")).toInt(),
            found.value(QStringLiteral("width")).toInt(), found.value(QStringLiteral("height")).toInt(),
            found.value(QStringLiteral("duration")).toString().toDouble()};
}

Packets packets(const QString &file, const char *type)
{
    Packets result;
    const QJsonArray list =
        probe(file, {QStringLiteral("-show_packets"), QStringLiteral("-select_streams"), QLatin1String(type)})
            .value(QStringLiteral("packets"))
            .toArray();
    for (const QJsonValue &value : list) {
        const QJsonObject packet = value.toObject();
        const double time = packet.value(QStringLiteral("pts_time")).toString().toDouble();
        result.times << time;
        result.sizes << packet.value(QStringLiteral("size")).toString().toInt();
        if (packet.value(QStringLiteral("flags")).toString().startsWith(QLatin1Char('K')))
            result.keyTimes << time;
    }
    return result;
}

using TestSupport::allProbed;

QStringList entriesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

} // namespace

class SegmentedEncodeTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void sameOutput_data();
    void sameOutput();

private:
    // Encodes the clip into `folder` with the run's job count `jobs` and files of `threshold` seconds or
    // more cut into pieces; the output's path, empty on failure.
    // `seconds` is the length the probe found, which the run plans the pieces by.
    QString encode(const QString &clip, const QString &folder, int jobs, int threshold, QByteArray *log,
                   double *seconds);

    QTemporaryDir work;
};

void SegmentedEncodeTest::initTestCase()
{
    QVERIFY(work.isValid());
    TestSupport::useRealTools();
}

void SegmentedEncodeTest::sameOutput_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("options"); // how the clip is written, after its two inputs

    const auto words = [](const char *text) {
        return QString::fromLatin1(text).split(QLatin1Char(' '));
    };
    QTest::newRow("MP4 from 0") << QStringLiteral("clip.mp4")
                                << words("-c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -shortest");
    // Timestamps that start at 10 s, as a broadcast recording's do.
    QTest::newRow("MPEG-TS from 10 s")
        << QStringLiteral("clip.ts")
        << words("-c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -shortest -output_ts_offset 10");
    // 25 frames a second for the first 12 s, then 20: a phone's recording changes its rate as the light does.
    QTest::newRow("variable frame rate")
        << QStringLiteral("vfr.mp4")
        << (words("-vf") << QStringLiteral("setpts=if(lt(N\\,300)\\,N/(25*TB)\\,(12+(N-300)/20)/TB)")
                         << words("-fps_mode vfr -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac "
                                  "-shortest"));
}

void SegmentedEncodeTest::cleanupTestCase() { TestSupport::useRealTools(); }

QString SegmentedEncodeTest::encode(const QString &clip, const QString &folder, int jobs, int threshold,
                                    QByteArray *log, double *seconds)
{
    FileList files;
    EncodeRun run(&files);
    run.setJobLimit(jobs);
    SegmentRule rule;
    rule.offered = true;
    rule.thresholdSeconds = threshold;
    rule.shortestPieceSeconds = 10;
    run.setSegmentRule(rule);
    files.append({clip});
    if (!QTest::qWaitFor([&] { return allProbed(files); }, 30000))
        return QString();
    *seconds = files.at(0).duration;
    QString kept;
    QObject::connect(&run, &EncodeRun::outputKept, &run, [&](quint64, const QString &path) { kept = path; });
    run.start(QDir(folder), EncodeSettings());
    if (!QTest::qWaitFor([&] { return !run.isRunning(); }, timeout))
        return QString();
    *log = TestSupport::readAll(logFile(kept.chopped(4)));
    return kept;
}

void SegmentedEncodeTest::sameOutput()
{
    QFETCH(QString, name);
    QFETCH(QStringList, options);

    const QString clip = work.filePath(name);
    QVERIFY(TestSupport::makeMedia(
        clip, QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                          QStringLiteral("testsrc2=size=640x360:rate=25:duration=40"), QStringLiteral("-f"),
                          QStringLiteral("lavfi"), QStringLiteral("-i"),
                          QStringLiteral("aevalsrc=sin(2*PI*(300+100*floor(t))*t):s=44100:d=40")} +
                  options));
    QTemporaryDir single;
    QTemporaryDir cut;
    QByteArray singleLog;
    QByteArray cutLog;
    double seconds = 0;
    const QString whole = encode(clip, single.path(), 1, 100000, &singleLog, &seconds);
    QVERIFY2(!whole.isEmpty(), singleLog.constData());
    const QString pieces = encode(clip, cut.path(), 4, 20, &cutLog, &seconds);
    QVERIFY2(!pieces.isEmpty(), cutLog.constData());

    // The pieces the plan gives the file's probed length, beside the sound, then the join: every command
    // line in the log, in order.
    const QList<Segment> plan = segmentPlan(seconds, 4);
    QVERIFY(plan.size() >= 3);
    QCOMPARE(cutLog.count("ffmpeg -hide_banner -y -ss "), plan.size());
    for (const Segment &segment : plan)
        QVERIFY2(cutLog.contains(" -ss " + QByteArray::number(segment.startSeconds) + " "),
                 cutLog.constData());
    QVERIFY(cutLog.indexOf(" -vn ") > 0);
    QVERIFY(cutLog.indexOf("ffmpeg -hide_banner -y -f concat ") > cutLog.lastIndexOf(" -ss "));
    QVERIFY(!singleLog.contains(" -ss "));
    // The pieces went with the job.
    QCOMPARE(entriesIn(cut.path()), entriesIn(single.path()));

    const Stream a = stream(whole, "v");
    const Stream b = stream(pieces, "v");
    QCOMPARE(b.profile, a.profile);
    QCOMPARE(b.level, a.level);
    QCOMPARE(b.width, a.width);
    QCOMPARE(b.height, a.height);
    const double frame = 1.0 / 24;
    QVERIFY2(std::abs(b.duration - a.duration) <= frame + 1e-3, qPrintable(QString::number(b.duration)));

    const Packets videoA = packets(whole, "v");
    const Packets videoB = packets(pieces, "v");
    // mpdecimate and the frame-rate conversion start again in each piece: a frame more or less at a join.
    QVERIFY2(std::abs(videoA.times.size() - videoB.times.size()) <= 3,
             qPrintable(QStringLiteral("%1 %2").arg(videoA.times.size()).arg(videoB.times.size())));
    // A key frame on every multiple of 5 s, as in the single encode, and no two at one place.
    for (int second = 0; second < b.duration - 0.5; second += keyFrameSeconds) {
        const auto near = [second](double time) {
            return std::abs(time - second) < 0.002;
        };
        QVERIFY2(std::any_of(videoB.keyTimes.cbegin(), videoB.keyTimes.cend(), near),
                 qPrintable(QString::number(second)));
        QVERIFY2(std::count_if(videoB.keyTimes.cbegin(), videoB.keyTimes.cend(), near) == 1,
                 qPrintable(QString::number(second)));
    }
    // Baseline has no reordering: times only grow, none twice, not even at a join.
    for (int i = 1; i < videoB.times.size(); ++i)
        QVERIFY2(videoB.times.at(i) > videoB.times.at(i - 1),
                 qPrintable(QString::number(videoB.times.at(i))));

    // The sound, encoded once, is the single encode's packet for packet; it ends with the picture.
    const Packets soundA = packets(whole, "a");
    const Packets soundB = packets(pieces, "a");
    QCOMPARE(soundB.sizes, soundA.sizes);
    QCOMPARE(soundB.times, soundA.times);
    // Against the picture it drifts no more than in the single encode (an input's own sound may be shorter).
    const double drift = stream(pieces, "a").duration - b.duration;
    const double singleDrift = stream(whole, "a").duration - a.duration;
    QVERIFY2(std::abs(drift - singleDrift) <= frame + 1e-3,
             qPrintable(QStringLiteral("%1 %2").arg(drift).arg(singleDrift)));

    const double sizeA = QFileInfo(whole).size();
    const double sizeB = QFileInfo(pieces).size();
    QVERIFY2(std::abs(sizeB / sizeA - 1) <= 0.02, qPrintable(QString::number(sizeB / sizeA)));

    // A clean full decode: any error ends it with a failure.
    QVERIFY(
        TestSupport::makeMedia(QStringLiteral("-"), {QStringLiteral("-xerror"), QStringLiteral("-i"), pieces,
                                                     QStringLiteral("-f"), QStringLiteral("null")}));
}

QTEST_GUILESS_MAIN(SegmentedEncodeTest)
#include "tst_segmentedencode.moc"
