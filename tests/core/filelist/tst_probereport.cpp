#include "core/texts.h"
#include "core/filelist/probereport.h"
#include "support/testsupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <initializer_list>
#include <limits>

namespace {

// Typical streams as ffprobe reports them: counts, durations, rates and sample rates as strings; sizes and
// channels as numbers. 250 frames in 10 s is 25 FPS; 800000 and 128000 bit/s are 97 and 15 KBs.
const char h264[] = R"({"index":0,"codec_type":"video","codec_name":"h264","profile":"High","width":640,)"
                    R"("height":360,"nb_frames":"250","duration":"10.000000","bit_rate":"800000"})";
const char aac[] = R"({"index":1,"codec_type":"audio","codec_name":"aac","profile":"LC","channels":2,)"
                   R"("sample_rate":"44100","nb_frames":"431","duration":"10.000000","bit_rate":"128000"})";
const char mp3[] = R"({"codec_type":"audio","codec_name":"mp3","channels":2,"sample_rate":"44100",)"
                   R"("duration":"207.000000","bit_rate":"128000"})";
// The cover picture of an MP3 file: no frame count and no rate.
const char cover[] = R"({"codec_type":"video","codec_name":"mjpeg","profile":"Baseline","width":600,)"
                     R"("height":500,"duration":"207.000000","disposition":{"attached_pic":1}})";

QString videoLine(const char *text)
{
    return QStringLiteral("<div style='color:#888'><b>Video:</b> ") + QString::fromUtf8(text) +
           QStringLiteral("</div>");
}

QString audioLine(const char *text)
{
    return QStringLiteral("<div style='color:#888'><b>Audio:</b> ") + QString::fromUtf8(text) +
           QStringLiteral("</div>");
}

const char h264Text[] = "H264 High / 640x360 / 25.00 FPS / 97 KBs";
const char aacText[] = "AAC LC / 2 CH / 44100 Hz / 15 KBs";

// A report with this container duration and these streams, in this order.
const auto report = TestSupport::probeReport;

// A report whose container has this data rate (none for an empty one) and these streams.
QByteArray rateReport(const QByteArray &bitRate, const QByteArrayList &streams)
{
    QByteArray format = R"("duration":"10.000000")";
    if (!bitRate.isEmpty())
        format += ",\"bit_rate\":\"" + bitRate + '"';
    return "{\"format\":{" + format + "},\"streams\":[" + streams.join(',') + "]}";
}

// An H.264 stream of 640x360 with these further fields.
QByteArray video(const QByteArray &fields)
{
    const QByteArray stream =
        R"({"codec_type":"video","codec_name":"h264","profile":"High","width":640,"height":360)";
    return stream + (fields.isEmpty() ? QByteArray() : ',' + fields) + '}';
}

// A stereo AAC stream at 44100 Hz with these further fields.
QByteArray audio(const QByteArray &fields)
{
    const QByteArray stream =
        R"({"codec_type":"audio","codec_name":"aac","profile":"LC","channels":2,"sample_rate":"44100")";
    return stream + (fields.isEmpty() ? QByteArray() : ',' + fields) + '}';
}

// The lines of those streams with these figures.
QString videoFigures(const char *figures)
{
    return videoLine((QByteArray("H264 High / 640x360 / ") + figures).constData());
}

QString audioFigures(const char *rate)
{
    return audioLine((QByteArray("AAC LC / 2 CH / 44100 Hz / ") + rate).constData());
}

} // namespace

class ProbeReportTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void streams_data();
    void streams();
    void figures_data();
    void figures();
    void realFiles_data();
    void realFiles();
    void duration_data();
    void duration();
    void durationText_data();
    void durationText();
    void processError_data();
    void processError();

private:
    QTemporaryDir media;
};

void ProbeReportTest::initTestCase() { QVERIFY(media.isValid()); }

void ProbeReportTest::streams_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("duration");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("error");

    const QString mp4 = QStringLiteral("/media/clip.mp4");
    const QString noError;

    QTest::newRow("audio listed first, video line still first")
        << report("10.000000", {aac, h264}) << mp4 << 10 << 640 << 360
        << QStringList{videoLine(h264Text), audioLine(aacText)} << noError;
    QTest::newRow("video only") << report("10.5", {h264}) << mp4 << 10 << 640 << 360
                                << QStringList{videoLine(h264Text)} << noError;
    QTest::newRow("audio only") << report("10.5", {aac}) << QStringLiteral("/media/talk.m4a") << 10 << 0 << 0
                                << QStringList{audioLine(aacText)} << noError;
    QTest::newRow("no streams") << report("3.5", {}) << mp4 << 3 << 0 << 0 << QStringList() << noError;
    QTest::newRow("subtitle, data, attachment, untyped and capitalised types ignored")
        << report("10", {R"({"codec_type":"subtitle","codec_name":"mov_text"})", h264,
                         R"({"codec_type":"data","codec_name":"bin_data"})", aac,
                         R"({"codec_type":"attachment","codec_name":"ttf"})", R"({"codec_name":"aac"})",
                         R"({"codec_type":"Audio","codec_name":"aac"})", R"({"codec_type":"VIDEO"})"})
        << mp4 << 10 << 640 << 360 << QStringList{videoLine(h264Text), audioLine(aacText)} << noError;

    // Frame rate: frames divided by the stream's own duration where both are there.
    QTest::newRow("frame rate unknown without frames and duration")
        << report("10", {R"({"codec_type":"video","codec_name":"h264","profile":"High","width":640,)"
                         R"("height":360,"bit_rate":"800000"})"})
        << mp4 << 10 << 640 << 360 << QStringList{videoLine("H264 High / 640x360 / ? FPS / 97 KBs")}
        << noError;
    QTest::newRow("frame rate unknown without duration")
        << report("10", {R"({"codec_type":"video","codec_name":"h264","profile":"High","width":640,)"
                         R"("height":360,"nb_frames":"250","bit_rate":"800000"})"})
        << mp4 << 10 << 640 << 360 << QStringList{videoLine("H264 High / 640x360 / ? FPS / 97 KBs")}
        << noError;
    QTest::newRow("frame rate rounded to two decimals")
        << report("10", {R"({"codec_type":"video","codec_name":"h264","profile":"Main","width":320,)"
                         R"("height":240,"nb_frames":"2997","duration":"100.000000","bit_rate":"8191"})"})
        << mp4 << 10 << 320 << 240 << QStringList{videoLine("H264 Main / 320x240 / 29.97 FPS / 0 KBs")}
        << noError;
    QTest::newRow("no profile: codec and two spaces")
        << report("10", {R"({"codec_type":"video","codec_name":"h264","width":640,"height":360,)"
                         R"("nb_frames":"250","duration":"10","bit_rate":"800000"})",
                         R"({"codec_type":"audio","codec_name":"pcm_s16le","channels":1,)"
                         R"("sample_rate":"48000","bit_rate":"768000"})"})
        << mp4 << 10 << 640 << 360
        << QStringList{videoLine("H264  / 640x360 / 25.00 FPS / 97 KBs"),
                       audioLine("PCM_S16LE  / 1 CH / 48000 Hz / 93 KBs")}
        << noError;

    // Files that cannot be encoded: the duration is still read, nothing else is.
    QTest::newRow("two audio streams")
        << report("10", {h264, aac, aac}) << mp4 << 10 << 0 << 0 << QStringList() << Texts::multipleAudio();
    QTest::newRow("two video streams")
        << report("10", {h264, aac, h264}) << mp4 << 10 << 0 << 0 << QStringList() << Texts::multipleVideo();
    QTest::newRow("the first second stream decides") << report("10", {aac, h264, h264, aac}) << mp4 << 10 << 0
                                                     << 0 << QStringList() << Texts::multipleVideo();

    // An MP3 file's cover picture is not a video, but only for a lower-case ending.
    QTest::newRow("mp3 with cover") << report("207", {mp3, cover}) << QStringLiteral("/music/song.mp3") << 207
                                    << 0 << 0 << QStringList{audioLine("MP3  / 2 CH / 44100 Hz / 15 KBs")}
                                    << noError;
    QTest::newRow("mp3 with two pictures")
        << report("207", {cover, mp3, cover}) << QStringLiteral("/music/song.mp3") << 207 << 0 << 0
        << QStringList{audioLine("MP3  / 2 CH / 44100 Hz / 15 KBs")} << noError;
    QTest::newRow("upper-case MP3 with cover")
        << report("207", {mp3, cover}) << QStringLiteral("/music/song.MP3") << 207 << 600 << 500
        << QStringList{videoLine("MJPEG Baseline / 600x500 / ? FPS / ? KBs"),
                       audioLine("MP3  / 2 CH / 44100 Hz / 15 KBs")}
        << noError;
    QTest::newRow("upper-case MP3 with two pictures")
        << report("207", {cover, mp3, cover}) << QStringLiteral("/music/song.MP3") << 207 << 0 << 0
        << QStringList() << Texts::multipleVideo();
    QTest::newRow("mp3 in a folder name only")
        << report("10", {h264, h264}) << QStringLiteral("/mp3/clip.mp4") << 10 << 0 << 0 << QStringList()
        << Texts::multipleVideo();

    // Fields of another type than ffprobe writes read as 0 or empty text.
    QTest::newRow("width and height as strings")
        << report("10", {R"({"codec_type":"video","codec_name":"h264","profile":"High","width":"640",)"
                         R"("height":"360","nb_frames":"250","duration":"10","bit_rate":"800000"})"})
        << mp4 << 10 << 0 << 0 << QStringList{videoLine("H264 High / 0x0 / 25.00 FPS / 97 KBs")} << noError;
    QTest::newRow("width not integral, height beyond int")
        << report("10", {R"({"codec_type":"video","codec_name":"h264","profile":"High","width":640.5,)"
                         R"("height":1e12,"nb_frames":"250","duration":"10","bit_rate":"800000"})"})
        << mp4 << 10 << 0 << 0 << QStringList{videoLine("H264 High / 0x0 / 25.00 FPS / 97 KBs")} << noError;
    QTest::newRow("bit rates as numbers")
        << report("10", {R"({"codec_type":"video","codec_name":"h264","profile":"High","width":640,)"
                         R"("height":360,"nb_frames":"250","duration":"10","bit_rate":800000})",
                         R"({"codec_type":"audio","codec_name":"aac","profile":"LC","channels":2,)"
                         R"("sample_rate":"44100","bit_rate":128000})"})
        << mp4 << 10 << 640 << 360
        << QStringList{videoLine("H264 High / 640x360 / 25.00 FPS / 0 KBs"),
                       audioLine("AAC LC / 2 CH / 44100 Hz / 0 KBs")}
        << noError;
    QTest::newRow("bit rate above the int range, bit rate not a number")
        << report("10", {R"({"codec_type":"video","codec_name":"h264","profile":"High","width":640,)"
                         R"("height":360,"nb_frames":"250","duration":"10","bit_rate":"3000000000"})",
                         R"({"codec_type":"audio","codec_name":"aac","profile":"LC","channels":2,)"
                         R"("sample_rate":"44100","bit_rate":"128k"})"})
        << mp4 << 10 << 640 << 360
        << QStringList{videoLine("H264 High / 640x360 / 25.00 FPS / 0 KBs"),
                       audioLine("AAC LC / 2 CH / 44100 Hz / 0 KBs")}
        << noError;
    QTest::newRow("frame count invalid")
        << report("10", {R"({"codec_type":"video","codec_name":"h264","profile":"High","width":640,)"
                         R"("height":360,"nb_frames":"250x","duration":"10","bit_rate":"800000"})"})
        << mp4 << 10 << 640 << 360 << QStringList{videoLine("H264 High / 640x360 / ? FPS / 97 KBs")}
        << noError;
    QTest::newRow("frame count and duration as numbers")
        << report("10", {R"({"codec_type":"video","codec_name":"h264","profile":"High","width":640,)"
                         R"("height":360,"nb_frames":250,"duration":10,"bit_rate":"800000"})"})
        << mp4 << 10 << 640 << 360 << QStringList{videoLine("H264 High / 640x360 / ? FPS / 97 KBs")}
        << noError;
    QTest::newRow("channels as string, sample rate as number, no codec name")
        << report("10", {R"({"codec_type":"audio","profile":"LC","channels":"2","sample_rate":44100,)"
                         R"("bit_rate":"128000"})"})
        << mp4 << 10 << 0 << 0 << QStringList{audioLine(" LC / 0 CH /  Hz / 15 KBs")} << noError;
    QTest::newRow("streams not an array") << QByteArray(R"({"format":{"duration":"10"},"streams":{"0":{}}})")
                                          << mp4 << 10 << 0 << 0 << QStringList() << noError;
    QTest::newRow("stream entries not objects")
        << QByteArray(R"({"format":{"duration":"10"},"streams":[7,"video",null,[]]})") << mp4 << 10 << 0 << 0
        << QStringList() << noError;

    // Whatever is not one JSON object reads as an empty report.
    QTest::newRow("empty output") << QByteArray() << mp4 << 0 << 0 << 0 << QStringList() << noError;
    QTest::newRow("not JSON") << QByteArray("Invalid data found when processing input\n") << mp4 << 0 << 0
                              << 0 << QStringList() << noError;
    QTest::newRow("JSON array") << (QByteArray("[") + report("10", {h264, aac}) + "]") << mp4 << 0 << 0 << 0
                                << QStringList() << noError;
    QTest::newRow("JSON null") << QByteArray("null") << mp4 << 0 << 0 << 0 << QStringList() << noError;
    QTest::newRow("cut short") << report("10", {h264, aac}).chopped(2) << mp4 << 0 << 0 << 0 << QStringList()
                               << noError;
}

void ProbeReportTest::streams()
{
    QFETCH(QByteArray, output);
    QFETCH(QString, path);
    QFETCH(int, duration);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QStringList, lines);
    QFETCH(QString, error);

    const ProbeReport report = readProbeReport(output, path);
    QCOMPARE(report.infoLines, lines);
    QCOMPARE(report.error, error);
    QCOMPARE(report.duration, duration);
    QCOMPARE(report.width, width);
    QCOMPARE(report.height, height);
    // The sound is there exactly when its line is: a file without it has nothing to measure.
    if (error.isEmpty())
        QCOMPARE(report.hasAudio, !lines.filter(QStringLiteral("<b>Audio:</b>")).isEmpty());
}

void ProbeReportTest::figures_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QStringList>("lines");

    const QByteArray h264Counted = R"("nb_frames":"250","duration":"10.000000","bit_rate":"800000")";
    const QByteArray aacRate = R"("bit_rate":"128000")";

    // The frame rate: counted where frames and duration are there, else declared.
    QTest::newRow("counted rate wins over declared ones")
        << rateReport("3276800", {video(h264Counted + R"(,"avg_frame_rate":"30/1","r_frame_rate":"60/1")")})
        << QStringList{videoFigures("25.00 FPS / 97 KBs")};
    QTest::newRow("no frame count: average rate")
        << rateReport({}, {video(R"("duration":"10","avg_frame_rate":"50/1","r_frame_rate":"100/1")"),
                           audio(aacRate)})
        << QStringList{videoFigures("50.00 FPS / ? KBs"), audioFigures("15 KBs")};
    QTest::newRow("no duration: average rate")
        << rateReport({}, {video(R"("nb_frames":"250","avg_frame_rate":"30000/1001","bit_rate":"800000")")})
        << QStringList{videoFigures("29.97 FPS / 97 KBs")};
    QTest::newRow("frame count zero: average rate")
        << rateReport(
               {}, {video(R"("nb_frames":"0","duration":"10","avg_frame_rate":"24/1","bit_rate":"800000")")})
        << QStringList{videoFigures("24.00 FPS / 97 KBs")};
    QTest::newRow("duration zero: average rate")
        << rateReport({}, {video(R"("nb_frames":"250","duration":"0.000000","avg_frame_rate":"25/1",)"
                                 R"("bit_rate":"800000")")})
        << QStringList{videoFigures("25.00 FPS / 97 KBs")};
    QTest::newRow("negative duration: average rate")
        << rateReport(
               {},
               {video(R"("nb_frames":"250","duration":"-10","avg_frame_rate":"25/1","bit_rate":"800000")")})
        << QStringList{videoFigures("25.00 FPS / 97 KBs")};
    QTest::newRow("average 0/0: base rate")
        << rateReport({}, {video(R"("avg_frame_rate":"0/0","r_frame_rate":"50/1","bit_rate":"800000")")})
        << QStringList{videoFigures("50.00 FPS / 97 KBs")};
    QTest::newRow("average over zero: base rate")
        << rateReport({},
                      {video(R"("avg_frame_rate":"25/0","r_frame_rate":"24000/1001","bit_rate":"800000")")})
        << QStringList{videoFigures("23.98 FPS / 97 KBs")};
    QTest::newRow("average zero: base rate")
        << rateReport({}, {video(R"("avg_frame_rate":"0/1","r_frame_rate":"25/1","bit_rate":"800000")")})
        << QStringList{videoFigures("25.00 FPS / 97 KBs")};
    QTest::newRow("no average: base rate")
        << rateReport({}, {video(R"("r_frame_rate":"15/1","bit_rate":"800000")")})
        << QStringList{videoFigures("15.00 FPS / 97 KBs")};
    QTest::newRow("both rates 0/0: unknown")
        << rateReport({}, {video(R"("avg_frame_rate":"0/0","r_frame_rate":"0/0","bit_rate":"800000")")})
        << QStringList{videoFigures("? FPS / 97 KBs")};
    QTest::newRow("rates not fractions: unknown")
        << rateReport({}, {video(R"("avg_frame_rate":"25","r_frame_rate":"N/A","bit_rate":"800000")")})
        << QStringList{videoFigures("? FPS / 97 KBs")};
    // What ffprobe says of a cover picture in an upper-case .MP3: its base rate is the time base.
    QTest::newRow("cover picture: no rate")
        << rateReport("72757",
                      {audio(R"("bit_rate":"64000")"),
                       R"({"codec_type":"video","codec_name":"mjpeg","profile":"Baseline","width":64,)"
                       R"("height":48,"duration":"2.037556","avg_frame_rate":"0/0",)"
                       R"("r_frame_rate":"90000/1","disposition":{"attached_pic":1}})"})
        << QStringList{videoLine("MJPEG Baseline / 64x48 / ? FPS / ? KBs"), audioFigures("7 KBs")};

    // The data rate: the stream's own, else its statistics tags, else the container's for a lone stream.
    QTest::newRow("stream rate wins over tag and container")
        << rateReport("3276800", {video(h264Counted + R"(,"tags":{"BPS":"1638400"})")})
        << QStringList{videoFigures("25.00 FPS / 97 KBs")};
    QTest::newRow("no stream rate: BPS tag")
        << rateReport("3276800", {video(R"("avg_frame_rate":"25/1","tags":{"BPS":"1638400","DURATION":"x"})"),
                                  audio(R"("tags":{"BPS":"131072"})")})
        << QStringList{videoFigures("25.00 FPS / 200 KBs"), audioFigures("16 KBs")};
    QTest::newRow("no stream rate: BPS-eng tag")
        << rateReport({}, {video(R"("avg_frame_rate":"25/1","tags":{"BPS-eng":"819200"})"), audio(aacRate)})
        << QStringList{videoFigures("25.00 FPS / 100 KBs"), audioFigures("15 KBs")};
    QTest::newRow("BPS before BPS-eng")
        << rateReport({}, {video(R"("avg_frame_rate":"25/1","tags":{"BPS-eng":"819200","BPS":"1638400"})")})
        << QStringList{videoFigures("25.00 FPS / 200 KBs")};
    QTest::newRow("stream rate N/A: tag")
        << rateReport({}, {video(R"("avg_frame_rate":"25/1","bit_rate":"N/A","tags":{"BPS":"1638400"})")})
        << QStringList{videoFigures("25.00 FPS / 200 KBs")};
    QTest::newRow("lone video stream: container rate")
        << rateReport("819200", {video(R"("avg_frame_rate":"25/1")")})
        << QStringList{videoFigures("25.00 FPS / 100 KBs")};
    QTest::newRow("lone audio stream: container rate")
        << rateReport("131072", {audio({})}) << QStringList{audioFigures("16 KBs")};
    QTest::newRow("two streams: container rate not the stream's")
        << rateReport("819200", {video(R"("avg_frame_rate":"25/1")"), audio(aacRate)})
        << QStringList{videoFigures("25.00 FPS / ? KBs"), audioFigures("15 KBs")};
    QTest::newRow("a subtitle stream shares the container rate too")
        << rateReport("819200", {video(R"("avg_frame_rate":"25/1")"), R"({"codec_type":"subtitle"})"})
        << QStringList{videoFigures("25.00 FPS / ? KBs")};
    QTest::newRow("lone stream, no container rate: unknown")
        << rateReport({}, {video(R"("avg_frame_rate":"25/1","tags":{"bps":"1638400"})")})
        << QStringList{videoFigures("25.00 FPS / ? KBs")};
    QTest::newRow("neither figure") << rateReport({}, {video({}), audio({})})
                                    << QStringList{videoFigures("? FPS / ? KBs"), audioFigures("? KBs")};
}

void ProbeReportTest::figures()
{
    QFETCH(QByteArray, output);
    QFETCH(QStringList, lines);
    const ProbeReport report = readProbeReport(output, QStringLiteral("/media/clip.mkv"));
    QCOMPARE(report.infoLines, lines);
    QVERIFY(report.error.isEmpty());
}

void ProbeReportTest::realFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("arguments");
    // "%1" stands for the container's data rate as ffprobe reports it, which no one can predict.
    QTest::addColumn<QStringList>("lines");

    const auto picture = [](const char *rate) {
        return QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                           QStringLiteral("testsrc=d=2:s=160x120:r=") + QLatin1String(rate)};
    };
    const QStringList sound{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                            QStringLiteral("sine=d=2")};
    const QStringList h264{QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-pix_fmt"),
                           QStringLiteral("yuv420p")};
    const QStringList vp8{QStringLiteral("-c:v"), QStringLiteral("libvpx")};

    // ffmpeg's Matroska muxer writes no BPS tag, and neither file has a lone stream.
    QTest::newRow("mkv, 50 fps") << QStringLiteral("clip.mkv")
                                 << picture("50") + sound + h264 +
                                        QStringList{QStringLiteral("-c:a"), QStringLiteral("aac")}
                                 << QStringList{videoLine("H264 High / 160x120 / 50.00 FPS / ? KBs"),
                                                audioLine("AAC LC / 1 CH / 44100 Hz / ? KBs")};
    QTest::newRow("webm, NTSC rate") << QStringLiteral("clip.webm")
                                     << picture("30000/1001") + sound + vp8 +
                                            QStringList{QStringLiteral("-c:a"), QStringLiteral("libopus")}
                                     << QStringList{videoLine("VP8 0 / 160x120 / 29.97 FPS / ? KBs"),
                                                    audioLine("OPUS  / 1 CH / 48000 Hz / ? KBs")};
    QTest::newRow("webm, video only") << QStringLiteral("silent.webm") << picture("25") + vp8
                                      << QStringList{videoLine("VP8 0 / 160x120 / 25.00 FPS / %1 KBs")};
    QTest::newRow("mkv, audio only") << QStringLiteral("talk.mkv")
                                     << sound + QStringList{QStringLiteral("-c:a"), QStringLiteral("libopus")}
                                     << QStringList{audioLine("OPUS  / 1 CH / 48000 Hz / %1 KBs")};
}

// Matroska and WebM as the system's ffmpeg writes them and the system's ffprobe reads them.
void ProbeReportTest::realFiles()
{
    QFETCH(QString, name);
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, lines);

    const QString file = media.filePath(name);
    QVERIFY(TestSupport::makeMedia(file, arguments));
    const QByteArray output =
        TestSupport::probeJson(file, {QStringLiteral("-show_format"), QStringLiteral("-show_streams")});
    const QString formatRate = QJsonDocument::fromJson(output)
                                   .object()
                                   .value(QLatin1String("format"))
                                   .toObject()
                                   .value(QLatin1String("bit_rate"))
                                   .toString();
    QVERIFY(!formatRate.isEmpty());
    const ProbeReport report = readProbeReport(output, file);
    QCOMPARE(report.infoLines,
             lines.replaceInStrings(QStringLiteral("%1"), QString::number(formatRate.toInt() / 8192)));
    QVERIFY(report.error.isEmpty());
}

void ProbeReportTest::duration_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("text");

    QTest::newRow("under a second") << QByteArray(R"({"duration":"0.900000"})") << 0
                                    << QStringLiteral("00:00:00");
    QTest::newRow("truncated, not rounded")
        << QByteArray(R"({"duration":"207.999"})") << 207 << QStringLiteral("00:03:27");
    QTest::newRow("last second of a day")
        << QByteArray(R"({"duration":"86399.990000"})") << 86399 << QStringLiteral("23:59:59");
    QTest::newRow("one day")
        << QByteArray(R"({"duration":"86400.000000"})") << 86400 << QStringLiteral("24:00:00");
    QTest::newRow("beyond int") << QByteArray(R"({"duration":"1e30"})") << std::numeric_limits<int>::max()
                                << QString();
    QTest::newRow("far below int") << QByteArray(R"({"duration":"-1e30"})") << std::numeric_limits<int>::min()
                                   << QString();
    QTest::newRow("negative") << QByteArray(R"({"duration":"-5.5"})") << -5 << QString();
    QTest::newRow("negative under a second")
        << QByteArray(R"({"duration":"-0.5"})") << 0 << QStringLiteral("00:00:00");
    QTest::newRow("nan") << QByteArray(R"({"duration":"nan"})") << 0 << QStringLiteral("00:00:00");
    QTest::newRow("inf") << QByteArray(R"({"duration":"inf"})") << 0 << QStringLiteral("00:00:00");
    QTest::newRow("-inf") << QByteArray(R"({"duration":"-inf"})") << 0 << QStringLiteral("00:00:00");
    QTest::newRow("N/A") << QByteArray(R"({"duration":"N/A"})") << 0 << QStringLiteral("00:00:00");
    QTest::newRow("number instead of text")
        << QByteArray(R"({"duration":207})") << 0 << QStringLiteral("00:00:00");
    QTest::newRow("missing") << QByteArray(R"({"filename":"x"})") << 0 << QStringLiteral("00:00:00");
    QTest::newRow("format not an object") << QByteArray(R"("207")") << 0 << QStringLiteral("00:00:00");
}

// The container's duration, and the label text the row makes of it.
void ProbeReportTest::duration()
{
    QFETCH(QByteArray, format);
    QFETCH(int, seconds);
    QFETCH(QString, text);

    const ProbeReport report = readProbeReport(QByteArrayLiteral(R"({"streams":[],"format":)") + format + '}',
                                               QStringLiteral("/a.mp4"));
    QCOMPARE(report.duration, seconds);
    QCOMPARE(::durationText(report.duration), text);
    QVERIFY(report.infoLines.isEmpty());
    QVERIFY(report.error.isEmpty());
}

void ProbeReportTest::durationText_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0 << QStringLiteral("00:00:00");
    QTest::newRow("seconds only") << 9 << QStringLiteral("00:00:09");
    QTest::newRow("minutes") << 207 << QStringLiteral("00:03:27");
    QTest::newRow("hours") << 3909 << QStringLiteral("01:05:09");
    QTest::newRow("last second of a day") << 86399 << QStringLiteral("23:59:59");
    // A recording of more than a day still shows how long it is.
    QTest::newRow("one day") << 86400 << QStringLiteral("24:00:00");
    QTest::newRow("a day and an hour") << 25 * 3600 << QStringLiteral("25:00:00");
    QTest::newRow("two days") << 2 * 86400 + 5 << QStringLiteral("48:00:05");
    QTest::newRow("int max") << std::numeric_limits<int>::max() << QString();
    QTest::newRow("int max less one") << std::numeric_limits<int>::max() - 1 << QStringLiteral("596523:14:06");
    QTest::newRow("minus one") << -1 << QString();
    QTest::newRow("int min") << std::numeric_limits<int>::min() << QString();
}

void ProbeReportTest::durationText()
{
    QFETCH(int, seconds);
    QFETCH(QString, text);
    QCOMPARE(::durationText(seconds), text);
}

void ProbeReportTest::processError_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("message");
    // The tool missing is named rather than numbered.
    QTest::newRow("failed to start") << 0 << QStringLiteral("برنامه ffprobe پیدا نشد یا اجرا نشد.");
    QTest::newRow("crashed") << 1 << QStringLiteral("خطای 1 هنگام اجرای ffprobe روی داد.");
    QTest::newRow("unknown") << 5 << QStringLiteral("خطای 5 هنگام اجرای ffprobe روی داد.");
}

void ProbeReportTest::processError()
{
    QFETCH(int, error);
    QFETCH(QString, message);
    QCOMPARE(probeProcessErrorMessage(error), message);
}

QTEST_GUILESS_MAIN(ProbeReportTest)
#include "tst_probereport.moc"
