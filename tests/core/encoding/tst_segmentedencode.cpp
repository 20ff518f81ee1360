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
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <optional>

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
    double start = 0;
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
    return {found.value(QStringLiteral("profile")).toString(),
            found.value(QStringLiteral("level")).toInt(),
            found.value(QStringLiteral("width")).toInt(),
            found.value(QStringLiteral("height")).toInt(),
            found.value(QStringLiteral("start_time")).toString().toDouble(),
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

struct Grey
{
    double time = 0;
    int level = 0;
};

// The mean grey of the square in the middle of each frame, in presentation order.
QList<Grey> greys(const QString &file)
{
    QProcess ffmpeg;
    ffmpeg.start(TestSupport::systemTool(QStringLiteral("ffmpeg")),
                 {QStringLiteral("-hide_banner"), QStringLiteral("-i"), file, QStringLiteral("-vf"),
                  QStringLiteral("crop=16:16:(iw-16)/2:(ih-16)/2,showinfo"), QStringLiteral("-f"),
                  QStringLiteral("null"), QStringLiteral("-")});
    ffmpeg.waitForFinished(120000);
    static const QRegularExpression frame(QStringLiteral("pts_time:\\s*(\\S+).* mean:\\[(\\d+)"));
    QList<Grey> found;
    for (const QString &line : QString::fromUtf8(ffmpeg.readAllStandardError()).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = frame.match(line);
        if (match.hasMatch())
            found << Grey{match.captured(1).toDouble(), match.captured(2).toInt()};
    }
    return found;
}

using TestSupport::allProbed;

// Pieces for files of `threshold` seconds or more, of at least 10 s.
SegmentRule rule(int threshold)
{
    SegmentRule rule;
    rule.offered = true;
    rule.thresholdSeconds = threshold;
    rule.shortestPieceSeconds = 10;
    return rule;
}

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
    // Files whose times do not start where a plain MP4's do.
    void timestamps_data();
    void timestamps() { sameOutput(); }
    // What cameras and phones record: rates that change, jittered frames, open GOPs, HDR.
    void recordings_data();
    void recordings() { sameOutput(); }

private:
    static void columns();
    void sameOutput();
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

void SegmentedEncodeTest::columns()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("rate");            // the picture's frames a second, as made
    QTest::addColumn<QStringList>("options"); // how the clip is written, after its two inputs
    QTest::addColumn<QStringList>("then");    // a second pass over the clip ("%1"), written to its name
}

void SegmentedEncodeTest::timestamps_data()
{
    columns();
    using TestSupport::words;
    const QStringList x264 = words("-c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -shortest");
    QTest::newRow("MP4 from 0") << QStringLiteral("clip.mp4") << 25 << x264 << QStringList();
    // Timestamps that start at 10 s, as a broadcast recording's do.
    QTest::newRow("MPEG-TS from 10 s")
        << QStringLiteral("clip.ts") << 25 << (x264 + words("-output_ts_offset 10")) << QStringList();
    // The start cut off without decoding: the picture starts on the key frame before the cut, and an edit
    // list hides what lies before it.
    QTest::newRow("edit list, start trimmed")
        << QStringLiteral("trimmed.mp4") << 25 << x264 << words("-ss 3.3 -i %1 -c copy");
    // The picture half a second after the sound (an empty edit before it), and the other way round.
    QTest::newRow("picture starts late") << QStringLiteral("late.mp4") << 25 << x264
                                         << words("-itsoffset 0.5 -i %1 -i %1 -map 0:v -map 1:a -c copy");
    QTest::newRow("sound starts late") << QStringLiteral("soundlate.mp4") << 25 << x264
                                       << words("-i %1 -itsoffset 0.5 -i %1 -map 0:v -map 1:a -c copy");
}

void SegmentedEncodeTest::recordings_data()
{
    columns();
    using TestSupport::words;
    const QStringList x264 = words("-c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -shortest");
    // 25 frames a second for the first 12 s, then 20: a phone's recording changes its rate as the light does.
    QTest::newRow("variable frame rate")
        << QStringLiteral("vfr.mp4") << 25
        << (words("-vf") << QStringLiteral("setpts=if(lt(N\\,300)\\,N/(25*TB)\\,(12+(N-300)/20)/TB)")
                         << words("-fps_mode vfr") + x264)
        << QStringList();
    // A phone's recording: 30 frames a second, each a little early or late on a 90 kHz clock, slowing to 25
    // after 20 s, turned upright by its display matrix, the sound a second shorter.
    QTest::newRow("phone, rotated, jittered")
        << QStringLiteral("phone.mov") << 30
        << (words("-vf")
            << QStringLiteral(
                   "settb=1/90000,setpts=(N/30+0.011*sin(N*1.7)+if(gt(N\\,600)\\,0.2*(N-600)/30\\,0))/TB")
            << words("-fps_mode vfr -enc_time_base 1/90000 -video_track_timescale 90000") + x264)
        << words("-i %1 -c copy -metadata:s:v:0 rotate=90");
    // Open groups of pictures: the B-frames after a key frame refer to the group before it, so a seek to
    // that key frame cannot decode them.
    QTest::newRow("open GOP, H.264")
        << QStringLiteral("opengop.mp4") << 25
        << (words("-bf 3 -x264-params open-gop=1:keyint=48:min-keyint=48:scenecut=0") + x264)
        << QStringList();
    // A phone's HDR recording: 10 bits, HLG, BT.2020; the tone map runs in each piece.
    QTest::newRow("HLG")
        << QStringLiteral("hlg.mov") << 30
        << words("-c:v prores_ks -profile:v 0 -pix_fmt yuv422p10le -color_primaries bt2020 -color_trc "
                 "arib-std-b67 -colorspace bt2020nc -c:a aac -shortest")
        << QStringList();
    QTest::newRow("open GOP, MPEG-2 in MPEG-TS")
        << QStringLiteral("mpeg2.ts") << 25 << words("-c:v mpeg2video -g 15 -bf 2 -b:v 2M -c:a mp2 -shortest")
        << QStringList();
}

void SegmentedEncodeTest::cleanupTestCase() { TestSupport::useRealTools(); }

QString SegmentedEncodeTest::encode(const QString &clip, const QString &folder, int jobs, int threshold,
                                    QByteArray *log, double *seconds)
{
    FileList files;
    EncodeRun run(&files);
    run.setJobLimit(jobs);
    run.setSegmentRule(rule(threshold));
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
    QFETCH(int, rate);
    QFETCH(QStringList, options);
    QFETCH(QStringList, then);

    const QString clip = work.filePath(name);
    const QString made = then.isEmpty() ? clip : work.filePath(QStringLiteral("first-") + name);
    // A square in the middle whose grey steps with every frame of the clip tells one frame from another.
    const QString picture =
        QStringLiteral("testsrc2=size=640x360:rate=%1:duration=40[a];"
                       "nullsrc=size=32x32:rate=%1:duration=40,format=yuv420p,"
                       "geq=lum=mod(N*7\\,220)+16:cb=128:cr=128[b];[a][b]overlay=x=304:y=164[out0]")
            .arg(rate);
    QVERIFY(TestSupport::makeMedia(
        made, QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), picture,
                          QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                          QStringLiteral("aevalsrc=sin(2*PI*(300+100*floor(t))*t):s=44100:d=40")} +
                  options));
    if (!then.isEmpty()) {
        then.replaceInStrings(QStringLiteral("%1"), made);
        QVERIFY(TestSupport::makeMedia(clip, then));
    }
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
    const QList<Segment> plan = segmentPlan(seconds, pieceCount(seconds, true, false, 4, rule(20)));
    QVERIFY(plan.size() >= 3);
    QCOMPARE(cutLog.count(" -an "), plan.size());
    QCOMPARE(cutLog.count("ffmpeg -hide_banner -y -ss "), plan.size() - 1);
    QVERIFY(cutLog.indexOf(" -vn ") > 0);
    QVERIFY(cutLog.indexOf("ffmpeg -hide_banner -y -copyts -f concat ") > cutLog.lastIndexOf(" -ss "));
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
    // A key frame wherever the single encode has one (every 5 s from its first frame), and no two at one
    // place.
    QVERIFY(videoA.keyTimes.size() >= 8);
    for (const double key : videoA.keyTimes) {
        const auto near = [key](double time) {
            return std::abs(time - key) < 0.002;
        };
        QVERIFY2(std::count_if(videoB.keyTimes.cbegin(), videoB.keyTimes.cend(), near) == 1,
                 qPrintable(QString::number(key)));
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

    // Both start where the single encode's do, whichever of them the input starts late.
    QVERIFY2(std::abs(b.start - a.start) <= 1e-3,
             qPrintable(QStringLiteral("%1 %2").arg(b.start).arg(a.start)));
    QCOMPARE(stream(pieces, "a").start, stream(whole, "a").start);

    // Each frame shows the frame of the clip that the single encode shows at its time (the grey of the
    // square in the middle tells which: it steps by 7 with every frame of the clip), or for a while after a
    // join a frame or two before or after it. The single encode's frame-rate conversion shows each frame up
    // to a slot and a half late before it drops one; a piece starts without that lag, and may drop another
    // frame of each second than the single encode does (a frame it never shows). A piece shifted by a frame
    // would be off all along.
    const QList<Grey> greyA = greys(whole);
    const QList<Grey> greyB = greys(pieces);
    QVERIFY(greyA.size() == videoA.times.size() && greyB.size() == videoB.times.size());
    // Whether `y` is the frame of the clip `x` is or one of the two before or after it, within the encoder's
    // error of 3 grey levels.
    const auto near = [](const Grey &x, const Grey &y) {
        for (int frames = -2; frames <= 2; ++frames) {
            if (std::abs(((y.level - x.level - 7 * frames) % 220 + 330) % 220 - 110) <= 3)
                return std::optional<int>(frames);
        }
        return std::optional<int>();
    };
    int shown = 0;
    int shifted = 0;
    int other = 0;
    for (const Grey &grey : greyB) {
        while (shown + 1 < greyA.size() && greyA.at(shown + 1).time <= grey.time + 1e-3)
            ++shown;
        const std::optional<int> frames = near(greyA.at(shown), grey);
        if (frames == 0)
            continue;
        if (frames) {
            ++shifted;
        } else {
            if (other < 5)
                qWarning("at %.3f s: %d, in the single encode %d", grey.time, grey.level,
                         greyA.at(shown).level);
            ++other;
        }
    }
    QVERIFY2(other < plan.size(), qPrintable(QString::number(other)));
    QVERIFY2(shifted <= 3 * 24 * (plan.size() - 1), qPrintable(QString::number(shifted)));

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
