/*
 * Checks how ffprobe's JSON output becomes stream facts, a duration, a refusal and the texts shown
 * for them. The tests are tables: a function ending in _data fills the rows, and the function of
 * the same name runs once per row, fetches the columns and compares. Small helpers build the JSON
 * and turn the streams found back into lines, so that a row can state its expected result in the
 * words of the label. One test makes real media files with ffmpeg and probes them, so it needs
 * both tools and the encoders it names; the other tables are fixed text and numbers. The rows
 * share no state apart from a temporary directory for those media files.
 */
#include "core/filelist/probereport.h"
#include "core/texts.h"

#include "support/testsupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <initializer_list>
#include <limits>

namespace {

// Typical streams as ffprobe reports them: counts, durations, rates and sample rates as strings; sizes and
// channels as numbers. 250 frames in 10 s is 25 FPS; 800000 and 128000 bit/s are 97 and 15 KBs.
const char h264[] = R"({"index":0,"codec_type":"video","codec_name":"h264","profile":"High","width":640,)"
                    R"("height":360,"nb_frames":"250","duration":"10.000000","bit_rate":"800000"})";
// 431 is the frame count of the sound; the audio line shows no frame rate, so it appears in no
// expected text.
const char aac[] = R"({"index":1,"codec_type":"audio","codec_name":"aac","profile":"LC","channels":2,)"
                   R"("sample_rate":"44100","nb_frames":"431","duration":"10.000000","bit_rate":"128000"})";
// The duration of 207 s matches the container duration of the rows that use this stream together
// with the cover.
const char mp3[] = R"({"codec_type":"audio","codec_name":"mp3","channels":2,"sample_rate":"44100",)"
                   R"("duration":"207.000000","bit_rate":"128000"})";
// The cover picture of an MP3 file: no frame count and no rate.
const char cover[] = R"({"codec_type":"video","codec_name":"mjpeg","profile":"Baseline","width":600,)"
                     R"("height":500,"duration":"207.000000","disposition":{"attached_pic":1}})";

// The prefix tells the two kinds apart in one list, so a video figure found in the audio stream
// would not match.
QString videoLine(const char *text) { return QStringLiteral("Video: ") + QString::fromUtf8(text); }
QString audioLine(const char *text) { return QStringLiteral("Audio: ") + QString::fromUtf8(text); }

// The report's streams in the words of videoLine() and audioLine().
QStringList linesOf(const ProbeReport &report)
{
    // The picture is added before the sound whatever their order in the JSON, so expected lists
    // put video first. A missing stream adds no line, which makes an empty list the proof that
    // neither was found.
    QStringList lines;
    if (report.video)
        lines << QStringLiteral("Video: ") + videoFiguresText(*report.video);
    if (report.audio)
        lines << QStringLiteral("Audio: ") + audioFiguresText(*report.audio);
    return lines;
}

// The values of the h264 stream above: 250 / 10 = 25.00 FPS, and 800000 / 8192 = 97.66, cut to 97.
const char h264Text[] = "H264 High / 640x360 / 25.00 FPS / 97 KBs";
// 128000 / 8192 = 15.625, cut to 15.
const char aacText[] = "AAC LC / 2 CH / 44100 Hz / 15 KBs";

// A report with this container duration and these streams, in this order.
const auto report = TestSupport::probeReport;

// A report whose container has this data rate (none for an empty one) and these streams.
QByteArray rateReport(const QByteArray &bitRate, const QByteArrayList &streams)
{
    // Fixed at 10 s, as the rows built with this helper look only at the streams' figures.
    QByteArray format = R"("duration":"10.000000")";
    // An empty rate leaves the field out altogether, which is another case than a field with empty
    // text.
    if (!bitRate.isEmpty())
        format += ",\"bit_rate\":\"" + bitRate + '"';
    // The streams are joined as they stand, so each entry must be a complete JSON object. An empty
    // list gives an empty array.
    return "{\"format\":{" + format + "},\"streams\":[" + streams.join(',') + "]}";
}

// An H.264 stream of 640x360 with these further fields.
QByteArray video(const QByteArray &fields)
{
    // The object is left open here and closed below, after the further fields. It holds no frame
    // count, duration or rate, so a row names every source its figures can come from within the
    // stream.
    const QByteArray stream =
        R"({"codec_type":"video","codec_name":"h264","profile":"High","width":640,"height":360)";
    // The comma is added only with fields to follow. A comma before the closing brace is invalid
    // JSON, and the whole report would then read as empty.
    return stream + (fields.isEmpty() ? QByteArray() : ',' + fields) + '}';
}

// A stereo AAC stream at 44100 Hz with these further fields.
QByteArray audio(const QByteArray &fields)
{
    // Left open in the same way. The sample rate is already there, so only the data rate is left
    // for a row to vary.
    const QByteArray stream =
        R"({"codec_type":"audio","codec_name":"aac","profile":"LC","channels":2,"sample_rate":"44100")";
    return stream + (fields.isEmpty() ? QByteArray() : ',' + fields) + '}';
}

// The lines of those streams with these figures.
QString videoFigures(const char *figures)
{
    // Codec, profile and size repeat the fixed part of video(), so the two must be changed
    // together. The argument is the rest of the line, such as "25.00 FPS / 97 KBs".
    return videoLine((QByteArray("H264 High / 640x360 / ") + figures).constData());
}

// Goes with audio(): a change to the fixed fields there needs the same change here.
QString audioFigures(const char *rate)
{
    return audioLine((QByteArray("AAC LC / 2 CH / 44100 Hz / ") + rate).constData());
}

} // namespace

// Qt Test finds the tests through the private slots and runs them in the order declared, taking
// the rows for a slot from the slot with its name plus _data. A misspelt _data name would
// therefore leave its test without rows.
class ProbeReportTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void streams_data();
    void streams();
    void figures_data();
    void figures();
    void pictures_data();
    void pictures();
    void container_data();
    void container();
    void realFiles_data();
    void realFiles();
    void duration_data();
    void duration();
    void durationText_data();
    void durationText();
    void processError_data();
    void processError();

private:
    // Holds the files realFiles() makes and is removed with the test object. The rows share it, so
    // each needs a file name of its own, also where the file system ignores case.
    QTemporaryDir media;
};

// Qt Test runs this before the other slots, and a failure here keeps the tests from running at
// all.
void ProbeReportTest::initTestCase() { QVERIFY(media.isValid()); }

void ProbeReportTest::streams_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<int>("duration");
    // Width and height are the shown size, and 0 where the report has no video.
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("refusal"); // ProbeRefusal

    // The refusals are carried as int through the table and compared as int in streams().
    const int noError = int(ProbeRefusal::None);
    const int severalAudio = int(ProbeRefusal::SeveralAudioTracks);
    const int severalVideo = int(ProbeRefusal::SeveralVideoTracks);

    QTest::newRow("audio listed first, video line still first")
        << report("10.000000", {aac, h264}) << 10 << 640 << 360
        << QStringList{videoLine(h264Text), audioLine(aacText)} << noError;
    // The 10 expected here comes from the container's 10.5, cut to whole seconds, and not from the
    // stream's own duration.
    QTest::newRow("video only") << report("10.5", {h264}) << 10 << 640 << 360
                                << QStringList{videoLine(h264Text)} << noError;
    QTest::newRow("audio only") << report("10.5", {aac}) << 10 << 0 << 0 << QStringList{audioLine(aacText)}
                                << noError;
    // A report without streams is no refusal: it has a duration and nothing else.
    QTest::newRow("no streams") << report("3.5", {}) << 3 << 0 << 0 << QStringList() << noError;
    // The type is compared exactly, capitals included. If "Audio" or the untyped AAC entry were
    // counted, the file would have two audio streams and be refused instead of giving these two
    // lines.
    QTest::newRow("subtitle, data, attachment, untyped and capitalised types ignored")
        << report("10", {R"({"codec_type":"subtitle","codec_name":"mov_text"})", h264,
                         R"({"codec_type":"data","codec_name":"bin_data"})", aac,
                         R"({"codec_type":"attachment","codec_name":"ttf"})", R"({"codec_name":"aac"})",
                         R"({"codec_type":"Audio","codec_name":"aac"})", R"({"codec_type":"VIDEO"})"})
        << 10 << 640 << 360 << QStringList{videoLine(h264Text), audioLine(aacText)} << noError;

    // Frame rate: frames divided by the stream's own duration where both are there.
    QTest::newRow("frame rate unknown without frames and duration")
        << report("10", {R"({"codec_type":"video","codec_name":"h264","profile":"High","width":640,)"
                         R"("height":360,"bit_rate":"800000"})"})
        << 10 << 640 << 360 << QStringList{videoLine("H264 High / 640x360 / ? FPS / 97 KBs")} << noError;
    // The container's 10 s does not stand in for the stream's missing duration; otherwise 250
    // frames would show as 25.00 FPS.
    QTest::newRow("frame rate unknown without duration")
        << report("10", {R"({"codec_type":"video","codec_name":"h264","profile":"High","width":640,)"
                         R"("height":360,"nb_frames":"250","bit_rate":"800000"})"})
        << 10 << 640 << 360 << QStringList{videoLine("H264 High / 640x360 / ? FPS / 97 KBs")} << noError;
    // 2997 / 100 = 29.97. The data rate of 8191 bit/s is one short of a full KBs of 8192, so it
    // shows as 0 and not as 1.
    QTest::newRow("frame rate rounded to two decimals")
        << report("10", {R"({"codec_type":"video","codec_name":"h264","profile":"Main","width":320,)"
                         R"("height":240,"nb_frames":"2997","duration":"100.000000","bit_rate":"8191"})"})
        << 10 << 320 << 240 << QStringList{videoLine("H264 Main / 320x240 / 29.97 FPS / 0 KBs")} << noError;
    // An absent profile must leave neither a double space nor a trailing one before the slash. The
    // sound's rate is 768000 / 8192 = 93.75, cut to 93.
    QTest::newRow("no profile: one space as a label shows it")
        << report("10", {R"({"codec_type":"video","codec_name":"h264","width":640,"height":360,)"
                         R"("nb_frames":"250","duration":"10","bit_rate":"800000"})",
                         R"({"codec_type":"audio","codec_name":"pcm_s16le","channels":1,)"
                         R"("sample_rate":"48000","bit_rate":"768000"})"})
        << 10 << 640 << 360
        << QStringList{videoLine("H264 / 640x360 / 25.00 FPS / 97 KBs"),
                       audioLine("PCM_S16LE / 1 CH / 48000 Hz / 93 KBs")}
        << noError;

    // Files that cannot be encoded: the duration is still read, nothing else is.
    QTest::newRow("two audio streams")
        << report("10", {h264, aac, aac}) << 10 << 0 << 0 << QStringList() << severalAudio;
    // The sound is dropped as well, although there is only one audio stream: a refusal empties
    // both.
    QTest::newRow("two video streams")
        << report("10", {h264, aac, h264}) << 10 << 0 << 0 << QStringList() << severalVideo;
    // Read in order, the second H.264 stream comes third and the second AAC stream fourth, so the
    // refusal names the video tracks.
    QTest::newRow("the first second stream decides")
        << report("10", {aac, h264, h264, aac}) << 10 << 0 << 0 << QStringList() << severalVideo;

    // A cover picture is never the file's picture, whatever its container and the file's ending.
    QTest::newRow("audio with a cover")
        << report("207", {mp3, cover}) << 207 << 0 << 0
        << QStringList{audioLine("MP3 / 2 CH / 44100 Hz / 15 KBs")} << noError;
    // Covers are left out of the count of video streams. Counted, these two would refuse the file
    // for several video tracks.
    QTest::newRow("audio with two covers")
        << report("207", {cover, mp3, cover}) << 207 << 0 << 0
        << QStringList{audioLine("MP3 / 2 CH / 44100 Hz / 15 KBs")} << noError;
    QTest::newRow("a video and a cover") << report("10", {cover, h264, aac}) << 10 << 640 << 360
                                         << QStringList{videoLine(h264Text), audioLine(aacText)} << noError;
    // The cover between the two videos does not hide that there are two.
    QTest::newRow("two videos and a cover")
        << report("10", {h264, cover, h264}) << 10 << 0 << 0 << QStringList() << severalVideo;

    // Fields of another type than ffprobe writes read as 0 or empty text.
    QTest::newRow("width and height as strings")
        << report("10", {R"({"codec_type":"video","codec_name":"h264","profile":"High","width":"640",)"
                         R"("height":"360","nb_frames":"250","duration":"10","bit_rate":"800000"})"})
        << 10 << 0 << 0 << QStringList{videoLine("H264 High / 0x0 / 25.00 FPS / 97 KBs")} << noError;
    // Neither number is rounded or held at a limit: 640.5 is no whole number and 1e12 does not fit
    // an int, so both read as 0.
    QTest::newRow("width not integral, height beyond int")
        << report("10", {R"({"codec_type":"video","codec_name":"h264","profile":"High","width":640.5,)"
                         R"("height":1e12,"nb_frames":"250","duration":"10","bit_rate":"800000"})"})
        << 10 << 0 << 0 << QStringList{videoLine("H264 High / 0x0 / 25.00 FPS / 97 KBs")} << noError;
    // A rate that is there but is a JSON number counts as empty text and shows as 0 KBs. That
    // differs from a stream without the field, which shows "? KBs" when no other source has a
    // rate.
    QTest::newRow("bit rates as numbers")
        << report("10", {R"({"codec_type":"video","codec_name":"h264","profile":"High","width":640,)"
                         R"("height":360,"nb_frames":"250","duration":"10","bit_rate":800000})",
                         R"({"codec_type":"audio","codec_name":"aac","profile":"LC","channels":2,)"
                         R"("sample_rate":"44100","bit_rate":128000})"})
        << 10 << 640 << 360
        << QStringList{videoLine("H264 High / 640x360 / 25.00 FPS / 0 KBs"),
                       audioLine("AAC LC / 2 CH / 44100 Hz / 0 KBs")}
        << noError;
    // 3000000000 is above 2147483647 and reads as 0, not as the largest int. "128k" is refused
    // whole; its leading 128 is not used.
    QTest::newRow("bit rate above the int range, bit rate not a number")
        << report("10", {R"({"codec_type":"video","codec_name":"h264","profile":"High","width":640,)"
                         R"("height":360,"nb_frames":"250","duration":"10","bit_rate":"3000000000"})",
                         R"({"codec_type":"audio","codec_name":"aac","profile":"LC","channels":2,)"
                         R"("sample_rate":"44100","bit_rate":"128k"})"})
        << 10 << 640 << 360
        << QStringList{videoLine("H264 High / 640x360 / 25.00 FPS / 0 KBs"),
                       audioLine("AAC LC / 2 CH / 44100 Hz / 0 KBs")}
        << noError;
    // "250x" is no number, and the stream declares no other frame rate to fall back on, so the
    // rate is unknown. The size and data rate beside it are still read.
    QTest::newRow("frame count invalid")
        << report("10", {R"({"codec_type":"video","codec_name":"h264","profile":"High","width":640,)"
                         R"("height":360,"nb_frames":"250x","duration":"10","bit_rate":"800000"})"})
        << 10 << 640 << 360 << QStringList{videoLine("H264 High / 640x360 / ? FPS / 97 KBs")} << noError;
    // Both are expected as text. Given as JSON numbers they count as missing, so the rate is
    // unknown although 250 / 10 could be worked out.
    QTest::newRow("frame count and duration as numbers")
        << report("10", {R"({"codec_type":"video","codec_name":"h264","profile":"High","width":640,)"
                         R"("height":360,"nb_frames":250,"duration":10,"bit_rate":"800000"})"})
        << 10 << 640 << 360 << QStringList{videoLine("H264 High / 640x360 / ? FPS / 97 KBs")} << noError;
    // Empty parts take their space with them: without a codec name the line begins with the
    // profile, and without a sample rate "Hz" stands alone. The channels are expected as a number,
    // so the text "2" reads as 0.
    QTest::newRow("channels as string, sample rate as number, no codec name")
        << report("10", {R"({"codec_type":"audio","profile":"LC","channels":"2","sample_rate":44100,)"
                         R"("bit_rate":"128000"})"})
        << 10 << 0 << 0 << QStringList{audioLine("LC / 0 CH / Hz / 15 KBs")} << noError;
    // An object in place of the array reads as no streams, while the duration beside it is still
    // taken.
    QTest::newRow("streams not an array") << QByteArray(R"({"format":{"duration":"10"},"streams":{"0":{}}})")
                                          << 10 << 0 << 0 << QStringList() << noError;
    // Numbers, texts, null and arrays among the streams are passed over without an error and
    // without a refusal.
    QTest::newRow("stream entries not objects")
        << QByteArray(R"({"format":{"duration":"10"},"streams":[7,"video",null,[]]})") << 10 << 0 << 0
        << QStringList() << noError;

    // Whatever is not one JSON object reads as an empty report.
    QTest::newRow("empty output") << QByteArray() << 0 << 0 << 0 << QStringList() << noError;
    // Text that does not parse leaves even the duration at 0, and the refusal stays None.
    QTest::newRow("not JSON") << QByteArray("Invalid data found when processing input\n") << 0 << 0 << 0
                              << QStringList() << noError;
    // The object inside is a complete report, yet it is not looked for within the array.
    QTest::newRow("JSON array") << (QByteArray("[") + report("10", {h264, aac}) + "]") << 0 << 0 << 0
                                << QStringList() << noError;
    QTest::newRow("JSON null") << QByteArray("null") << 0 << 0 << 0 << QStringList() << noError;
    // Without its last two bytes the JSON is not closed. The streams before the cut are complete,
    // but nothing is taken from a text that does not parse as a whole.
    QTest::newRow("cut short") << report("10", {h264, aac}).chopped(2) << 0 << 0 << 0 << QStringList()
                               << noError;
}

void ProbeReportTest::streams()
{
    QFETCH(QByteArray, output);
    QFETCH(int, duration);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QStringList, lines);
    QFETCH(int, refusal);

    const ProbeReport report = readProbeReport(output);
    // Covers codec, profile, size and rates in one comparison, and through the number of lines
    // also which streams are there.
    QCOMPARE(linesOf(report), lines);
    QCOMPARE(int(report.refusal), refusal);
    QCOMPARE(report.duration, duration);
    // The size is read only where there is a video; the optional must not be dereferenced when
    // empty, and the rows expect 0 then.
    QCOMPARE(report.video ? report.video->shape.shownWidth() : 0, width);
    QCOMPARE(report.video ? report.video->shape.shownHeight() : 0, height);
    // The sound is there exactly when its line is: a file without it has nothing to measure.
    if (refusal == int(ProbeRefusal::None))
        QCOMPARE(report.audio.has_value(), !lines.filter(QStringLiteral("Audio: ")).isEmpty());
}

void ProbeReportTest::figures_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QStringList>("lines");

    // Gives 25.00 FPS by count and 97 KBs. The rows that add competing sources choose other values
    // for them, such as 30/1, 60/1 or a container rate of 3276800 / 8192 = 400 KBs, so the shown
    // figure tells which source was used.
    const QByteArray h264Counted = R"("nb_frames":"250","duration":"10.000000","bit_rate":"800000")";
    const QByteArray aacRate = R"("bit_rate":"128000")";

    // The frame rate: counted where frames and duration are there, else declared.
    QTest::newRow("counted rate wins over declared ones")
        << rateReport("3276800", {video(h264Counted + R"(,"avg_frame_rate":"30/1","r_frame_rate":"60/1")")})
        << QStringList{videoFigures("25.00 FPS / 97 KBs")};
    // The average rate of 50 goes before the base rate of 100. The video has no data rate, and
    // with two streams the container could not supply one either.
    QTest::newRow("no frame count: average rate")
        << rateReport({}, {video(R"("duration":"10","avg_frame_rate":"50/1","r_frame_rate":"100/1")"),
                           audio(aacRate)})
        << QStringList{videoFigures("50.00 FPS / ? KBs"), audioFigures("15 KBs")};
    // A frame count alone is not enough, and the container's 10 s is not used with it. The average
    // gives 30000 / 1001 = 29.97.
    QTest::newRow("no duration: average rate")
        << rateReport({}, {video(R"("nb_frames":"250","avg_frame_rate":"30000/1001","bit_rate":"800000")")})
        << QStringList{videoFigures("29.97 FPS / 97 KBs")};
    QTest::newRow("frame count zero: average rate")
        << rateReport(
               {}, {video(R"("nb_frames":"0","duration":"10","avg_frame_rate":"24/1","bit_rate":"800000")")})
        << QStringList{videoFigures("24.00 FPS / 97 KBs")};
    // A duration of 0 counts as missing, so there is no division by it.
    QTest::newRow("duration zero: average rate")
        << rateReport({}, {video(R"("nb_frames":"250","duration":"0.000000","avg_frame_rate":"25/1",)"
                                 R"("bit_rate":"800000")")})
        << QStringList{videoFigures("25.00 FPS / 97 KBs")};
    // Divided as it stands, this would give -25 FPS; a duration has to be above 0 to be used.
    QTest::newRow("negative duration: average rate")
        << rateReport(
               {},
               {video(R"("nb_frames":"250","duration":"-10","avg_frame_rate":"25/1","bit_rate":"800000")")})
        << QStringList{videoFigures("25.00 FPS / 97 KBs")};
    // 0/0 is what ffprobe writes for a rate it does not know, so the next source is asked.
    QTest::newRow("average 0/0: base rate")
        << rateReport({}, {video(R"("avg_frame_rate":"0/0","r_frame_rate":"50/1","bit_rate":"800000")")})
        << QStringList{videoFigures("50.00 FPS / 97 KBs")};
    // A zero below the line makes the fraction unusable although its upper part is fine. The base
    // rate is 24000 / 1001 = 23.976, shown as 23.98.
    QTest::newRow("average over zero: base rate")
        << rateReport({},
                      {video(R"("avg_frame_rate":"25/0","r_frame_rate":"24000/1001","bit_rate":"800000")")})
        << QStringList{videoFigures("23.98 FPS / 97 KBs")};
    // A valid fraction with the value 0 is no frame rate either, so it does not end the search.
    QTest::newRow("average zero: base rate")
        << rateReport({}, {video(R"("avg_frame_rate":"0/1","r_frame_rate":"25/1","bit_rate":"800000")")})
        << QStringList{videoFigures("25.00 FPS / 97 KBs")};
    QTest::newRow("no average: base rate")
        << rateReport({}, {video(R"("r_frame_rate":"15/1","bit_rate":"800000")")})
        << QStringList{videoFigures("15.00 FPS / 97 KBs")};
    // With both sources used up the line shows a question mark, not 0.00 FPS.
    QTest::newRow("both rates 0/0: unknown")
        << rateReport({}, {video(R"("avg_frame_rate":"0/0","r_frame_rate":"0/0","bit_rate":"800000")")})
        << QStringList{videoFigures("? FPS / 97 KBs")};
    // Only the form with a slash is taken: "25" alone is not read as 25 FPS.
    QTest::newRow("rates not fractions: unknown")
        << rateReport({}, {video(R"("avg_frame_rate":"25","r_frame_rate":"N/A","bit_rate":"800000")")})
        << QStringList{videoFigures("? FPS / 97 KBs")};
    // The data rate: the stream's own, else its statistics tags, else the container's for a lone stream.
    QTest::newRow("stream rate wins over tag and container")
        << rateReport("3276800", {video(h264Counted + R"(,"tags":{"BPS":"1638400"})")})
        << QStringList{videoFigures("25.00 FPS / 97 KBs")};
    // The tags give 1638400 / 8192 = 200 and 131072 / 8192 = 16. The container's 400 KBs is left
    // alone, and so is the unreadable DURATION tag.
    QTest::newRow("no stream rate: BPS tag")
        << rateReport("3276800", {video(R"("avg_frame_rate":"25/1","tags":{"BPS":"1638400","DURATION":"x"})"),
                                  audio(R"("tags":{"BPS":"131072"})")})
        << QStringList{videoFigures("25.00 FPS / 200 KBs"), audioFigures("16 KBs")};
    // The tag name with a language suffix serves when the plain one is missing: 819200 / 8192 =
    // 100.
    QTest::newRow("no stream rate: BPS-eng tag")
        << rateReport({}, {video(R"("avg_frame_rate":"25/1","tags":{"BPS-eng":"819200"})"), audio(aacRate)})
        << QStringList{videoFigures("25.00 FPS / 100 KBs"), audioFigures("15 KBs")};
    // The name decides and not the place: BPS is written second here and still wins with 200 over
    // 100.
    QTest::newRow("BPS before BPS-eng")
        << rateReport({}, {video(R"("avg_frame_rate":"25/1","tags":{"BPS-eng":"819200","BPS":"1638400"})")})
        << QStringList{videoFigures("25.00 FPS / 200 KBs")};
    // "N/A" in the stream's own field does not block the search; the tag is used as if the field
    // were missing.
    QTest::newRow("stream rate N/A: tag")
        << rateReport({}, {video(R"("avg_frame_rate":"25/1","bit_rate":"N/A","tags":{"BPS":"1638400"})")})
        << QStringList{videoFigures("25.00 FPS / 200 KBs")};
    // With one stream the container's rate can stand for the stream's: 819200 / 8192 = 100.
    QTest::newRow("lone video stream: container rate")
        << rateReport("819200", {video(R"("avg_frame_rate":"25/1")")})
        << QStringList{videoFigures("25.00 FPS / 100 KBs")};
    QTest::newRow("lone audio stream: container rate")
        << rateReport("131072", {audio({})}) << QStringList{audioFigures("16 KBs")};
    // The container's 100 KBs covers both streams together. It is not given to the video, nor is
    // the known audio rate subtracted from it.
    QTest::newRow("two streams: container rate not the stream's")
        << rateReport("819200", {video(R"("avg_frame_rate":"25/1")"), audio(aacRate)})
        << QStringList{videoFigures("25.00 FPS / ? KBs"), audioFigures("15 KBs")};
    // A stream counts here even when it gives no line of its own, so the video is not alone and
    // its rate stays unknown.
    QTest::newRow("a subtitle stream shares the container rate too")
        << rateReport("819200", {video(R"("avg_frame_rate":"25/1")"), R"({"codec_type":"subtitle"})"})
        << QStringList{videoFigures("25.00 FPS / ? KBs")};
    // Tag names are matched with their capitals, so "bps" is not the BPS tag and no source is
    // left.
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
    const ProbeReport report = readProbeReport(output);
    QCOMPARE(linesOf(report), lines);
    // Unknown figures show as question marks and do not refuse the file.
    QCOMPARE(report.refusal, ProbeRefusal::None);
}

void ProbeReportTest::pictures_data()
{
    // The fields are added to one fixed stream in pictures(), so a row holds only what differs
    // from a plain upright picture.
    QTest::addColumn<QByteArray>("fields"); // of a 720x576 H.264 stream, number 3 in its file
    QTest::addColumn<int>("shownWidth");
    QTest::addColumn<int>("shownHeight");
    QTest::addColumn<int>("rotation");
    QTest::addColumn<bool>("interlaced");
    QTest::addColumn<int>("transfer"); // ColourTransfer

    const int standard = int(ColourTransfer::Standard);
    QTest::newRow("nothing said: square, upright, progressive")
        << QByteArray() << 720 << 576 << 0 << false << standard;
    QTest::newRow("SAR 1:1") << QByteArray(R"("sample_aspect_ratio":"1:1")") << 720 << 576 << 0 << false
                             << standard;
    // Taken as a ratio, 0:1 would give a shown width of 0; square pixels are assumed instead.
    QTest::newRow("SAR 0:1 means unknown")
        << QByteArray(R"("sample_aspect_ratio":"0:1")") << 720 << 576 << 0 << false << standard;
    QTest::newRow("SAR N/A") << QByteArray(R"("sample_aspect_ratio":"N/A")") << 720 << 576 << 0 << false
                             << standard;
    // The pixel shape is written with a colon, unlike the frame rates, so a slash makes it
    // unreadable and the stored width stays.
    QTest::newRow("SAR not a ratio") << QByteArray(R"("sample_aspect_ratio":"16/15")") << 720 << 576 << 0
                                     << false << standard;
    QTest::newRow("SAR negative") << QByteArray(R"("sample_aspect_ratio":"-16:15")") << 720 << 576 << 0
                                  << false << standard;
    // The width is stretched and the height kept: 720 * 16 / 15 = 768.
    QTest::newRow("DV 4:3, SAR 16:15")
        << QByteArray(R"("sample_aspect_ratio":"16:15")") << 768 << 576 << 0 << false << standard;
    // 720 * 64 / 45 = 1024.
    QTest::newRow("PAL 16:9, SAR 64:45")
        << QByteArray(R"("sample_aspect_ratio":"64:45")") << 1024 << 576 << 0 << false << standard;
    QTest::newRow("shown width rounded")
        << QByteArray(R"("sample_aspect_ratio":"8:9")") << 640 << 576 << 0 << false << standard;
    // 720 * 2147483647 does not fit an int. The result is held at the largest int instead of
    // wrapping to a meaningless or negative width.
    QTest::newRow("huge SAR stops at the int range") << QByteArray(R"("sample_aspect_ratio":"2147483647:1")")
                                                     << 2147483647 << 576 << 0 << false << standard;
    // Angles are kept as 0, 90, 180 or 270, so -90 becomes 270. A quarter turn swaps the shown
    // sides, 720x576 to 576x720.
    QTest::newRow("display matrix -90")
        << QByteArray(R"("side_data_list":[{"side_data_type":"Display Matrix",)"
                      R"("displaymatrix":"x","rotation":-90}])")
        << 576 << 720 << 270 << false << standard;
    QTest::newRow("display matrix 90")
        << QByteArray(R"("side_data_list":[{"side_data_type":"Display Matrix",)"
                      R"("rotation":90}])")
        << 576 << 720 << 90 << false << standard;
    // A half turn leaves the sides as they are.
    QTest::newRow("display matrix 180")
        << QByteArray(R"("side_data_list":[{"side_data_type":"Display Matrix",)"
                      R"("rotation":180}])")
        << 720 << 576 << 180 << false << standard;
    // -270 + 360 = 90. The two raw literals join into the one name "Display Matrix".
    QTest::newRow("display matrix -270") << QByteArray(R"("side_data_list":[{"side_data_type":"Display )"
                                                       R"(Matrix","rotation":-270}])")
                                         << 576 << 720 << 90 << false << standard;
    // -89.6 is 0.4 degrees from -90 and is taken as that quarter turn, which is kept as 270.
    QTest::newRow("display matrix within a degree of a quarter turn")
        << QByteArray(R"("side_data_list":[{"side_data_type":"Display Matrix","rotation":-89.6}])") << 576
        << 720 << 270 << false << standard;
    // 45 is near no quarter turn, so the rotation is 0 and the sides are not swapped.
    QTest::newRow("display matrix at an odd angle: left as it is")
        << QByteArray(R"("side_data_list":[{"side_data_type":"Display Matrix","rotation":45}])") << 720 << 576
        << 0 << false << standard;
    // An angle counts only in the entry whose type is Display Matrix.
    QTest::newRow("rotation of other side data ignored")
        << QByteArray(R"("side_data_list":[{"side_data_type":"Stereo 3D","rotation":90}])") << 720 << 576 << 0
        << false << standard;
    // The tag holds its angle as text where the display matrix has a number; 90 means the same
    // rotation in both.
    QTest::newRow("rotate tag") << QByteArray(R"("tags":{"rotate":"90"})") << 576 << 720 << 90 << false
                                << standard;
    QTest::newRow("rotate tag 270") << QByteArray(R"("tags":{"rotate":"270"})") << 576 << 720 << 270 << false
                                    << standard;
    // The two disagree here: the matrix gives 180 and keeps 720x576, while the tag would give
    // 576x720.
    QTest::newRow("display matrix before the tag")
        << QByteArray(R"("tags":{"rotate":"90"},"side_data_list":[{"side_data_type":"Display Matrix",)"
                      R"("rotation":180}])")
        << 720 << 576 << 180 << false << standard;
    // An unreadable tag leaves the picture upright.
    QTest::newRow("rotate tag not a number")
        << QByteArray(R"("tags":{"rotate":"left"})") << 720 << 576 << 0 << false << standard;
    // The stretch comes before the turn: 720 * 64 / 45 = 1024 by 576, then the sides swap to
    // 576x1024. Swapping first would stretch the wrong side.
    QTest::newRow("stretched and turned: shown width from the stored height")
        << QByteArray(R"("sample_aspect_ratio":"64:45","tags":{"rotate":"90"})") << 576 << 1024 << 90 << false
        << standard;
    // The four orders tt, bb, tb and bt mean interlaced; the rows with progressive, unknown or no
    // field order expect false.
    QTest::newRow("field order tt") << QByteArray(R"("field_order":"tt")") << 720 << 576 << 0 << true
                                    << standard;
    QTest::newRow("field order bb") << QByteArray(R"("field_order":"bb")") << 720 << 576 << 0 << true
                                    << standard;
    QTest::newRow("field order tb") << QByteArray(R"("field_order":"tb")") << 720 << 576 << 0 << true
                                    << standard;
    QTest::newRow("field order bt") << QByteArray(R"("field_order":"bt")") << 720 << 576 << 0 << true
                                    << standard;
    QTest::newRow("field order progressive")
        << QByteArray(R"("field_order":"progressive")") << 720 << 576 << 0 << false << standard;
    QTest::newRow("field order unknown")
        << QByteArray(R"("field_order":"unknown")") << 720 << 576 << 0 << false << standard;
    // HLG and PQ are told by the transfer name. The primaries differ from the transfer, as the
    // BT.2020 row below shows: its 10-bit curve is still Standard.
    QTest::newRow("HLG") << QByteArray(R"("color_transfer":"arib-std-b67","color_primaries":"bt2020")") << 720
                         << 576 << 0 << false << int(ColourTransfer::Hlg);
    QTest::newRow("PQ") << QByteArray(R"("color_transfer":"smpte2084")") << 720 << 576 << 0 << false
                        << int(ColourTransfer::Pq);
    QTest::newRow("BT.709") << QByteArray(R"("color_transfer":"bt709")") << 720 << 576 << 0 << false
                            << standard;
    QTest::newRow("BT.2020 10-bit, not HDR")
        << QByteArray(R"("color_transfer":"bt2020-10")") << 720 << 576 << 0 << false << standard;
}

// What the picture is like, and the info line that shows its shown size.
void ProbeReportTest::pictures()
{
    QFETCH(QByteArray, fields);
    QFETCH(int, shownWidth);
    QFETCH(int, shownHeight);
    QFETCH(int, rotation);
    QFETCH(bool, interlaced);
    QFETCH(int, transfer);

    // Index 3 differs from the stream's place in the report, which is 0, so an index taken from
    // the array position would fail. The rate of 819200 gives 100 KBs.
    QByteArray stream = R"({"index":3,"codec_type":"video","codec_name":"h264","profile":"Main","width":720,)"
                        R"("height":576,"avg_frame_rate":"25/1","bit_rate":"819200")";
    if (!fields.isEmpty())
        stream += ',' + fields;
    stream += '}';
    // The pointer reaches into the local byte array, which must stay unchanged until the report
    // text is built.
    const ProbeReport report = readProbeReport(TestSupport::probeReport("10", {stream.constData()}));
    QVERIFY(report.video);
    const VideoFacts &video = *report.video;
    QCOMPARE(video.index, 3);
    // The stored size has to stay 720x576 in every row: pixel shape and rotation change only the
    // shown size.
    QCOMPARE(video.shape.width, 720);
    QCOMPARE(video.shape.height, 576);
    QCOMPARE(video.shape.shownWidth(), shownWidth);
    QCOMPARE(video.shape.shownHeight(), shownHeight);
    QCOMPARE(video.shape.rotation, rotation);
    QCOMPARE(video.interlaced, interlaced);
    QCOMPARE(int(video.transfer), transfer);
    QCOMPARE(videoFiguresText(video),
             QStringLiteral("H264 Main / %1x%2 / 25.00 FPS / 100 KBs").arg(shownWidth).arg(shownHeight));
    // No row marks the stream as an attached picture, so no cover may be reported.
    QVERIFY(!report.cover);
}

void ProbeReportTest::container_data()
{
    // Without braces, so that container() can put the fields straight into the object it writes.
    QTest::addColumn<QByteArray>("format");      // the report's format object, without its braces
    QTest::addColumn<QByteArray>("streamStart"); // the picture's start_time field, or nothing
    QTest::addColumn<QString>("container");
    // The picture's start time less the container's start time, in seconds.
    QTest::addColumn<double>("delay");

    QTest::newRow("MP4 from 0") << QByteArray(
                                       R"("format_name":"mov,mp4,m4a,3gp,3g2,mj2","start_time":"0.000000")")
                                << QByteArray(R"("start_time":"0.000000")")
                                << QStringLiteral("mov,mp4,m4a,3gp,3g2,mj2") << 0.0;
    // The sound 23 ms before the picture, the file's clock from 11.4 s.
    QTest::newRow("MPEG-TS") << QByteArray(R"("format_name":"mpegts","start_time":"11.376778")")
                             << QByteArray(R"("start_time":"11.400000")") << QStringLiteral("mpegts")
                             << 0.023222;
    // The file starts at 0 and its picture at 0.5, so the delay is the full half second.
    QTest::newRow("an empty edit before the picture")
        << QByteArray(R"("format_name":"mov,mp4,m4a,3gp,3g2,mj2","start_time":"0.000000")")
        << QByteArray(R"("start_time":"0.500000")") << QStringLiteral("mov,mp4,m4a,3gp,3g2,mj2") << 0.5;
    QTest::newRow("the picture first")
        << QByteArray(R"("format_name":"matroska,webm","start_time":"0.000000")")
        << QByteArray(R"("start_time":"0.000000")") << QStringLiteral("matroska,webm") << 0.0;
    QTest::newRow("no times") << QByteArray(R"("format_name":"mpeg")") << QByteArray()
                              << QStringLiteral("mpeg") << 0.0;
    // The picture starts at 1.0, but the container names no start to measure from. The delay is
    // then 0, not 1.
    QTest::newRow("no format") << QByteArray(R"("duration":"10")") << QByteArray(R"("start_time":"1.0")")
                               << QString() << 0.0;
}

void ProbeReportTest::container()
{
    QFETCH(QByteArray, format);
    QFETCH(QByteArray, streamStart);
    QFETCH(QString, container);
    QFETCH(double, delay);

    QByteArray stream = R"({"index":0,"codec_type":"video","codec_name":"h264","width":640,"height":360)";
    if (!streamStart.isEmpty())
        stream += ',' + streamStart;
    // The last literal closes the stream, which was left open above, then the array and the
    // report.
    const ProbeReport report =
        readProbeReport(R"({"format":{)" + format + R"(},"streams":[)" + stream + "}]}");
    QVERIFY(report.video);
    QCOMPARE(report.video->container, container);
    // 11.4 - 11.376778 is not exactly 0.023222 in binary, so the difference is held to a small
    // bound, which also works where 0 is expected. The message shows the delay that was read.
    QVERIFY2(std::abs(report.video->delay - delay) < 1e-9, qPrintable(QString::number(report.video->delay)));
}

void ProbeReportTest::realFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("arguments");
    // "%1" stands for the container's data rate as ffprobe reports it, which no one can predict.
    QTest::addColumn<QStringList>("lines");

    // Meant to follow sound, since -map 0 and -map 1 count the inputs in the order given: first
    // the tone, then the red picture. One PNG frame is written, and attached_pic marks it as a
    // cover.
    const QStringList cover{QStringLiteral("-f"),
                            QStringLiteral("lavfi"),
                            QStringLiteral("-i"),
                            QStringLiteral("color=red:s=64x48:d=1"),
                            QStringLiteral("-map"),
                            QStringLiteral("0"),
                            QStringLiteral("-map"),
                            QStringLiteral("1"),
                            QStringLiteral("-frames:v"),
                            QStringLiteral("1"),
                            QStringLiteral("-c:v"),
                            QStringLiteral("png"),
                            QStringLiteral("-disposition:v:0"),
                            QStringLiteral("attached_pic")};
    // Two seconds of a 160x120 test picture. The rate may be a fraction such as 30000/1001, which
    // ffmpeg reads as it stands.
    const auto picture = [](const char *rate) {
        return QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                           QStringLiteral("testsrc=d=2:s=160x120:r=") + QLatin1String(rate)};
    };
    // A mono tone of two seconds at ffmpeg's default of 44100 Hz, hence "1 CH / 44100 Hz" in the
    // rows that do not use Opus.
    const QStringList sound{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                            QStringLiteral("sine=d=2")};
    // The test picture is RGB. Without the pixel format x264 would keep full colour resolution and
    // write another profile than the High expected below.
    const QStringList h264{QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-pix_fmt"),
                           QStringLiteral("yuv420p")};
    // Codec options go after the inputs in the rows, because ffmpeg applies options to the next
    // file named, here the output.
    const QStringList vp8{QStringLiteral("-c:v"), QStringLiteral("libvpx")};

    // ffmpeg's Matroska muxer writes no BPS tag, and neither file has a lone stream.
    QTest::newRow("mkv, 50 fps") << QStringLiteral("clip.mkv")
                                 << picture("50") + sound + h264 +
                                        QStringList{QStringLiteral("-c:a"), QStringLiteral("aac")}
                                 << QStringList{videoLine("H264 High / 160x120 / 50.00 FPS / ? KBs"),
                                                audioLine("AAC LC / 1 CH / 44100 Hz / ? KBs")};
    // The sound is made at 44100 Hz, but Opus streams are reported at 48000 Hz.
    QTest::newRow("webm, NTSC rate") << QStringLiteral("clip.webm")
                                     << picture("30000/1001") + sound + vp8 +
                                            QStringList{QStringLiteral("-c:a"), QStringLiteral("libopus")}
                                     << QStringList{videoLine("VP8 0 / 160x120 / 29.97 FPS / ? KBs"),
                                                    audioLine("OPUS / 1 CH / 48000 Hz / ? KBs")};
    // A lone stream without a rate of its own, so the line must carry the container's rate, put in
    // for %1 by realFiles().
    QTest::newRow("webm, video only") << QStringLiteral("silent.webm") << picture("25") + vp8
                                      << QStringList{videoLine("VP8 0 / 160x120 / 25.00 FPS / %1 KBs")};
    // A cover picture in each container that holds one, whatever the ending's case: the sound alone.
    QTest::newRow("m4a with a cover") << QStringLiteral("song.m4a") << sound + cover
                                      << QStringList{audioLine("AAC LC / 1 CH / 44100 Hz / 8 KBs")};
    // Only the sound gives a line, but the cover still counts as a second stream, so the
    // container's rate is not used for it.
    QTest::newRow("flac with a cover") << QStringLiteral("song.flac") << sound + cover
                                       << QStringList{audioLine("FLAC / 1 CH / 44100 Hz / ? KBs")};
    // 7 KBs stands for a reported rate from 57344 to 65535 bit/s.
    QTest::newRow("mp3 with a cover") << QStringLiteral("song.mp3") << sound + cover
                                      << QStringList{audioLine("MP3 / 1 CH / 44100 Hz / 7 KBs")};
    QTest::newRow("MP3 with a cover") << QStringLiteral("TALK.MP3") << sound + cover
                                      << QStringList{audioLine("MP3 / 1 CH / 44100 Hz / 7 KBs")};
    // The audio counterpart of the silent WebM: a lone stream that shows the container's rate.
    QTest::newRow("mkv, audio only") << QStringLiteral("talk.mkv")
                                     << sound + QStringList{QStringLiteral("-c:a"), QStringLiteral("libopus")}
                                     << QStringList{audioLine("OPUS / 1 CH / 48000 Hz / %1 KBs")};
}

// Matroska and WebM as the system's ffmpeg writes them and the system's ffprobe reads them.
void ProbeReportTest::realFiles()
{
    QFETCH(QString, name);
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, lines);

    const QString file = media.filePath(name);
    // Runs ffmpeg. A missing tool or encoder fails the row here, before anything is read.
    QVERIFY(TestSupport::makeMedia(file, arguments));
    const QByteArray output =
        TestSupport::probeJson(file, {QStringLiteral("-show_format"), QStringLiteral("-show_streams")});
    // Read straight from the JSON, apart from the code under test. A missing object or field on
    // the way gives an empty text, not an error.
    const QString formatRate = QJsonDocument::fromJson(output)
                                   .object()
                                   .value(QLatin1String("format"))
                                   .toObject()
                                   .value(QLatin1String("bit_rate"))
                                   .toString();
    // An empty rate would turn into 0 in the expected line below and hide that ffprobe gave none.
    QVERIFY(!formatRate.isEmpty());
    const ProbeReport report = readProbeReport(output);
    // The division of whole numbers cuts as the shown figure does. Lines without %1 stay as they
    // are, so the rows with fixed figures pass through here too.
    QCOMPARE(linesOf(report),
             lines.replaceInStrings(QStringLiteral("%1"), QString::number(formatRate.toInt() / 8192)));
    QCOMPARE(report.refusal, ProbeRefusal::None);
    // The expected answer comes from the row's own arguments: there is a cover exactly where
    // ffmpeg was told to attach one.
    QCOMPARE(report.cover, arguments.contains(QStringLiteral("attached_pic")));
}

void ProbeReportTest::duration_data()
{
    // A whole JSON value, braces included, unlike the column of that name in container_data(); the
    // last row needs this to pass a plain text.
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("text");

    QTest::newRow("under a second") << QByteArray(R"({"duration":"0.900000"})") << 0
                                    << QStringLiteral("00:00:00");
    // 207 s is 3 * 60 + 27. Rounding would give 208.
    QTest::newRow("truncated, not rounded")
        << QByteArray(R"({"duration":"207.999"})") << 207 << QStringLiteral("00:03:27");
    QTest::newRow("last second of a day")
        << QByteArray(R"({"duration":"86399.990000"})") << 86399 << QStringLiteral("23:59:59");
    // The hours run on past 23 instead of starting again at 00.
    QTest::newRow("one day") << QByteArray(R"({"duration":"86400.000000"})") << 86400
                             << QStringLiteral("24:00:00");
    // A finite value that is too large is held at the largest int, for which the label text is
    // empty.
    QTest::newRow("beyond int") << QByteArray(R"({"duration":"1e30"})") << std::numeric_limits<int>::max()
                                << QString();
    QTest::newRow("far below int") << QByteArray(R"({"duration":"-1e30"})") << std::numeric_limits<int>::min()
                                   << QString();
    // Cut towards zero, to -5 and not -6. A negative duration has no label text.
    QTest::newRow("negative") << QByteArray(R"({"duration":"-5.5"})") << -5 << QString();
    // Cut towards zero as well, which leaves plain 0 and so a normal text.
    QTest::newRow("negative under a second")
        << QByteArray(R"({"duration":"-0.5"})") << 0 << QStringLiteral("00:00:00");
    QTest::newRow("nan") << QByteArray(R"({"duration":"nan"})") << 0 << QStringLiteral("00:00:00");
    // Infinity is not treated like 1e30: it counts as no number and gives 0, not the largest int.
    QTest::newRow("inf") << QByteArray(R"({"duration":"inf"})") << 0 << QStringLiteral("00:00:00");
    QTest::newRow("-inf") << QByteArray(R"({"duration":"-inf"})") << 0 << QStringLiteral("00:00:00");
    QTest::newRow("N/A") << QByteArray(R"({"duration":"N/A"})") << 0 << QStringLiteral("00:00:00");
    // The duration has to be text, as ffprobe writes it; the bare number 207 reads as 0.
    QTest::newRow("number instead of text")
        << QByteArray(R"({"duration":207})") << 0 << QStringLiteral("00:00:00");
    QTest::newRow("missing") << QByteArray(R"({"filename":"x"})") << 0 << QStringLiteral("00:00:00");
    // The text "207" in place of the format object is not taken for the duration.
    QTest::newRow("format not an object") << QByteArray(R"("207")") << 0 << QStringLiteral("00:00:00");
}

// The container's duration, and the label text the row makes of it.
void ProbeReportTest::duration()
{
    QFETCH(QByteArray, format);
    QFETCH(int, seconds);
    QFETCH(QString, text);

    const ProbeReport report =
        readProbeReport(QByteArrayLiteral(R"({"streams":[],"format":)") + format + '}');
    QCOMPARE(report.duration, seconds);
    // The leading colons are needed: inside the class the plain name finds the test slot
    // durationText(), which takes no arguments, and would not compile.
    QCOMPARE(::durationText(report.duration), text);
    QVERIFY(!report.video && !report.audio);
    QCOMPARE(report.refusal, ProbeRefusal::None);
}

void ProbeReportTest::durationText_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0 << QStringLiteral("00:00:00");
    QTest::newRow("seconds only") << 9 << QStringLiteral("00:00:09");
    QTest::newRow("minutes") << 207 << QStringLiteral("00:03:27");
    // 3909 = 3600 + 5 * 60 + 9, with each part filled up to two digits.
    QTest::newRow("hours") << 3909 << QStringLiteral("01:05:09");
    QTest::newRow("last second of a day") << 86399 << QStringLiteral("23:59:59");
    // A recording of more than a day still shows how long it is.
    QTest::newRow("one day") << 86400 << QStringLiteral("24:00:00");
    QTest::newRow("a day and an hour") << 25 * 3600 << QStringLiteral("25:00:00");
    // 172805 s is 48 hours and 5 seconds; days are not shown apart.
    QTest::newRow("two days") << 2 * 86400 + 5 << QStringLiteral("48:00:05");
    // The largest int is what a duration beyond the range is held at, so it stands for no real
    // length and gives no text.
    QTest::newRow("int max") << std::numeric_limits<int>::max() << QString();
    // The longest duration that has a text: 596523 * 3600 = 2147482800 leaves 846 s, which is
    // 14:06. The hours take as many digits as they need.
    QTest::newRow("int max less one")
        << std::numeric_limits<int>::max() - 1 << QStringLiteral("596523:14:06");
    // Empty from the first value below zero on, not shown as 00:00:00.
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
    // The numbers are those of QProcess::ProcessError: 0 for a failed start, 1 for a crash, 5 for
    // an unknown error.
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("message");
    // The tool missing is named rather than numbered.
    QTest::newRow("failed to start") << 0 << QStringLiteral("برنامه ffprobe پیدا نشد یا اجرا نشد.");
    // Other errors than a failed start put their number into one common sentence.
    QTest::newRow("crashed") << 1 << QStringLiteral("خطای 1 هنگام اجرای ffprobe روی داد.");
    QTest::newRow("unknown") << 5 << QStringLiteral("خطای 5 هنگام اجرای ffprobe روی داد.");
}

void ProbeReportTest::processError()
{
    QFETCH(int, error);
    QFETCH(QString, message);
    // Compares the whole Persian sentence, so a change of its wording has to be made in the rows
    // as well.
    QCOMPARE(probeProcessErrorMessage(error), message);
}

// Supplies main() with a QCoreApplication and no GUI, which is enough as label texts are compared
// as plain strings. The moc file included after it is needed because the Q_OBJECT class is defined
// in a source file.
QTEST_GUILESS_MAIN(ProbeReportTest)
#include "tst_probereport.moc"
