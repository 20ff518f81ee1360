/*
 * Runs real ffmpeg and ffprobe through the whole encoding path and checks the finished files. Each
 * case writes its input into `media`, appends it to a FileList, waits for its probe, starts an
 * EncodeRun into `out` and reads the streams of the path that outputKept tells. The rows of
 * outputs_data() hold ffmpeg arguments as recipes, which outputs() carries out before it compares
 * the result with the row's expectations. The tool setting outlives a test function:
 * initTestCase() selects the real tools, and hdrWithoutZscale() swaps in a fake ffmpeg and must
 * put them back.
 */
#include "core/encoding/encoderun.h"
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

// The kinds of file that reach a video platform and were once encoded wrong: stretched pixels, phone clips
// stored on their side, interlaced camcorder footage, HDR phone clips and music with its cover. Each is
// made small by the system's ffmpeg, encoded by the run with the default settings, and its output looked
// at as a player would show it.
namespace {

// In milliseconds, for each single wait (a probe, an encode, a detector pass), not for a test as a
// whole.
const int timeout = 120000;

using TestSupport::words;

// A 10-bit HDR picture as phones write it: HEVC. The Windows FFmpeg the program ships has no x265, so there
// the same picture goes into lossless FFV1 in Matroska, which keeps the depth and the colour tags as well.
QStringList hdrCodec()
{
#ifdef Q_OS_WIN
    return words("-c:v ffv1 -pix_fmt yuv420p10le");
#else
    // x265 has a logger of its own, so its messages are turned down through its own parameters.
    return words("-c:v libx265 -preset ultrafast -x265-params log-level=error -pix_fmt yuv420p10le");
#endif
}

// Arguments for one generated input. Inputs are numbered in the order these lists are joined,
// which is what the `-map` numbers in the rows rely on.
QStringList lavfi(const QString &source)
{
    return {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), source};
}

// The first stream of the type, or an empty object if there is none. An unreadable probe also
// gives an empty object, so a check that a stream is absent means something only beside one that
// another stream is present.
QJsonObject streamOf(const QJsonObject &probe, const QString &type)
{
    for (const QJsonValue &value : probe.value(QLatin1String("streams")).toArray()) {
        if (value.toObject().value(QLatin1String("codec_type")).toString() == type)
            return value.toObject();
    }
    return QJsonObject();
}

// ffmpeg's interlace detector over the whole file: the frames it found woven from two fields.
struct FieldCount
{
    // -1 means no reading. Both checks in outputs() then fail: -1 > -1 is false, and so is -1 > 0.
    int interlaced = -1;
    int progressive = -1;
};

// Decodes the picture through the idet filter into the null muxer, so no file is written; the
// counts are taken from the summary ffmpeg logs at its end.
FieldCount detectFields(const QString &file)
{
    QProcess ffmpeg;
    ffmpeg.start(TestSupport::systemTool(QStringLiteral("ffmpeg")),
                 {QStringLiteral("-hide_banner"), QStringLiteral("-i"), file, QStringLiteral("-vf"),
                  QStringLiteral("idet"), QStringLiteral("-an"), QStringLiteral("-f"), QStringLiteral("null"),
                  QStringLiteral("-")});
    FieldCount count;
    if (!ffmpeg.waitForFinished(timeout))
        return count;
    // ffmpeg logs to standard error, the filter's summary included.
    const QString report = QString::fromUtf8(ffmpeg.readAllStandardError());
    // idet also prints a single frame line; this one weighs neighbouring frames too and is
    // steadier. The counts are padded with spaces, hence ` *`. "TFF: 70 BFF: 0 Progressive: 5"
    // gives 70 interlaced and 5 progressive; undetermined frames are left out.
    const QRegularExpression multi(
        QStringLiteral("Multi frame detection: TFF: *(\\d+) BFF: *(\\d+) Progressive: *(\\d+)"));
    const QRegularExpressionMatch match = multi.match(report);
    if (match.hasMatch()) {
        count.interlaced = match.captured(1).toInt() + match.captured(2).toInt();
        count.progressive = match.captured(3).toInt();
    }
    return count;
}

} // namespace

class RealInputsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void hdrWithoutZscale();
    void outputs_data();
    void outputs();

private:
    QTemporaryDir media;
    // Not emptied between rows, so the tests take an output's path from the signal instead of
    // building it.
    QTemporaryDir out;
};

void RealInputsTest::initTestCase()
{
    QVERIFY(media.isValid());
    QVERIFY(out.isValid());
    TestSupport::useRealTools();
}

// An HLG input with no filter to convert it must still give an output, with a note on its entry
// and without a false claim of BT.709 colours.
void RealInputsTest::hdrWithoutZscale()
{
    const QString input = media.filePath(QStringLiteral("hlg kept.mkv"));
    QVERIFY(TestSupport::makeMedia(input, lavfi(QStringLiteral("testsrc2=s=640x360:r=25:d=2")) + hdrCodec() +
                                              words("-color_primaries bt2020 -color_trc arib-std-b67 "
                                                    "-colorspace bt2020nc")));
    // An ffmpeg built without zimg: its list of filters has no zscale; it encodes as the real one does.
    TestSupport::useFakeProgram(
        QStringLiteral("ffmpeg"),
        "if-args-contain -filters\nstdout \" ... scale  V->V  x\\n .S. tonemap  V->V  y\\n\"\n"
        "if-args-contain -filters\nexit 0\nrun " +
            TestSupport::fakeWord(TestSupport::systemTool(QStringLiteral("ffmpeg"))) + "\n");

    // The run is given a pointer to the list, so the list is declared first and destroyed last.
    FileList files;
    EncodeRun run(&files);
    QSignalSpy kept(&run, &EncodeRun::outputKept);
    QCOMPARE(files.append({input}), 1);
    QTRY_VERIFY_WITH_TIMEOUT(files.at(0).probed, timeout);
    run.start(QDir(out.path()), EncodeSettings());
    QTRY_VERIFY_WITH_TIMEOUT(!run.isRunning(), timeout);
    // Put back before the results are checked: a failing check returns from the function at once
    // and would leave the fake in place for the rows of outputs().
    TestSupport::useRealTools();
    QVERIFY2(files.at(0).message.isEmpty(), qPrintable(files.at(0).message));
    QCOMPARE(kept.size(), 1);
    QVERIFY(files.at(0).notes.colourNotMapped);
    QVERIFY(!files.at(0).notes.outputShorter);
    const QJsonObject video =
        streamOf(QJsonDocument::fromJson(
                     TestSupport::probeJson(kept.at(0).at(1).toString(), {QStringLiteral("-show_streams")}))
                     .object(),
                 QStringLiteral("video"));
    QCOMPARE(video.value(QLatin1String("width")).toInt(), 640);
    // The colours were not converted, so a bt709 tag would make players show them wrongly. A
    // missing tag passes.
    QVERIFY(video.value(QLatin1String("color_primaries")).toString() != QLatin1String("bt709"));
}

void RealInputsTest::outputs_data()
{
    // Must be the file the last step of `make` writes, since outputs() opens this name in `media`.
    QTest::addColumn<QString>("name");
    // ffmpeg runs in turn, each with its output last; the last of them writes the input.
    QTest::addColumn<QList<QStringList>>("make");
    // Width over height after pixel shape and rotation are applied. 0 sends outputs() into its
    // sound-only branch.
    QTest::addColumn<double>("aspect"); // as shown; 0 without a picture
    QTest::addColumn<bool>("deinterlaced");
    QTest::addColumn<bool>("toneMapped");

    const QStringList sound = lavfi(QStringLiteral("sine=frequency=440:duration=3"));
    const QStringList h264 = words("-c:v libx264 -preset ultrafast -pix_fmt yuv420p");
    const QStringList aac = words("-c:a aac");
    // `more` goes on the end of the filter chain, so it brings its own comma: "720x576" with
    // ",setsar=16/15" gives "testsrc2=s=720x576:r=25:d=3,setsar=16/15".
    const auto picture = [&](const char *size, const char *more = "") {
        return lavfi(
            QStringLiteral("testsrc2=s=%1:r=25:d=3%2").arg(QLatin1String(size), QLatin1String(more)));
    };
    // A list of one, so that adding it last puts the output where outputs() looks for it.
    const auto into = [&](const char *name) {
        return QStringList{media.filePath(QLatin1String(name))};
    };

    // 720/576 is 5:4 in stored pixels; times 16/15 it is shown as 4:3.
    QTest::newRow("DV 4:3, SAR 16:15")
        << QStringLiteral("dv.mkv")
        << QList<QStringList>{picture("720x576", ",setsar=16/15") + sound + h264 + aac + into("dv.mkv")}
        << 4.0 / 3 << false << false;
    // 1440/1080 is 4:3 in stored pixels; times 4/3 it is shown as 16:9.
    QTest::newRow("HDV, SAR 4:3") << QStringLiteral("hdv.mkv")
                                  << QList<QStringList>{picture("1440x1080", ",setsar=4/3") + sound + h264 +
                                                        aac + into("hdv.mkv")}
                                  << 16.0 / 9 << false << false;
    // The same 5:4 storage as the DV row, but 5/4 times 64/45 is 16:9.
    QTest::newRow("PAL 16:9, SAR 64:45")
        << QStringLiteral("pal wide.mkv")
        << QList<QStringList>{picture("720x576", ",setsar=64/45") + sound + h264 + aac + into("pal wide.mkv")}
        << 16.0 / 9 << false << false;
    // The rotate tag, copied, becomes the display matrix.
    const QString plain = media.filePath(QStringLiteral("upright.mp4"));
    // The second step copies the streams, so the pixels stay 1280x720 and only the tag turns them:
    // shown as 720x1280, 9:16.
    QTest::newRow("phone clip on its side")
        << QStringLiteral("phone.mp4")
        << QList<QStringList>{picture("1280x720") + sound + h264 + aac + QStringList{plain},
                              QStringList{QStringLiteral("-i"), plain} +
                                  words("-c copy -metadata:s:v:0 rotate=90") + into("phone.mp4")}
        << 9.0 / 16 << false << false;
    // tinterlace weaves each two frames into one, so 150 frames at 50 a second become 75 at 25
    // whose fields come from different moments. The encoder flags and `tff=1` keep and mark them
    // as interlaced, top field first.
    QTest::newRow("interlaced DV, top field first")
        << QStringLiteral("interlaced.mp4")
        << QList<QStringList>{lavfi(QStringLiteral("testsrc2=s=720x576:r=50:d=3,tinterlace=interleave_top,"
                                                   "setsar=16/15")) +
                              sound +
                              words("-c:v libx264 -preset ultrafast -pix_fmt yuv420p -flags +ildct+ilme "
                                    "-x264opts tff=1") +
                              aac + into("interlaced.mp4")}
        << 4.0 / 3 << true << false;
    // An HLG picture as a phone records it: 10-bit, BT.2020, tagged.
    QTest::newRow("HLG phone clip")
        << QStringLiteral("hlg.mkv")
        << QList<QStringList>{picture(
                                  "1280x720",
                                  ",format=yuv444p16le,zscale=tin=bt709:pin=bt709:min=bt709:t=arib-std-b67:"
                                  "p=bt2020:m=bt2020nc:npl=203,format=yuv420p10le") +
                              sound + hdrCodec() +
                              words("-color_primaries bt2020 -color_trc arib-std-b67 -colorspace bt2020nc") +
                              aac + into("hlg.mkv")}
        << 16.0 / 9 << false << true;
    // attached_pic makes the one PNG frame a cover rather than a video track, so the output must
    // hold sound alone.
    QTest::newRow("M4A with a PNG cover")
        << QStringLiteral("song.m4a")
        << QList<
               QStringList>{sound + lavfi(QStringLiteral("color=red:s=64x48:d=1")) +
                            words(
                                "-map 0 -map 1 -frames:v 1 -c:a aac -c:v png -disposition:v:0 attached_pic") +
                            into("song.m4a")}
        << 0.0 << false << false;
    // The cover is the larger picture: ffmpeg left to itself could take it.
    QTest::newRow("video with a larger cover")
        << QStringLiteral("with cover.mp4")
        << QList<QStringList>{picture("320x240") + sound + lavfi(QStringLiteral("color=red:s=1280x720:d=1")) +
                              words("-map 0 -map 1 -map 2 -c:v:0 libx264 -preset ultrafast -pix_fmt yuv420p "
                                    "-c:v:1 png -frames:v:1 1 -disposition:v:1 attached_pic -c:a aac") +
                              into("with cover.mp4")}
        << 4.0 / 3 << false << false;
}

void RealInputsTest::outputs()
{
    QFETCH(QString, name);
    QFETCH(QList<QStringList>, make);
    QFETCH(double, aspect);
    QFETCH(bool, deinterlaced);
    QFETCH(bool, toneMapped);

    const QString input = media.filePath(name);
    // makeMedia() takes the output apart from the arguments. The steps run in order because a
    // later one may read an earlier one's file.
    for (const QStringList &step : make)
        QVERIFY(TestSupport::makeMedia(step.last(), step.mid(0, step.size() - 1)));

    FileList files;
    EncodeRun run(&files);
    QSignalSpy kept(&run, &EncodeRun::outputKept);
    QCOMPARE(files.append({input}), 1);
    QTRY_VERIFY_WITH_TIMEOUT(files.at(0).probed, timeout);
    QVERIFY2(!files.at(0).invalid, qPrintable(files.at(0).message));
    const EncodeSettings settings;
    run.start(QDir(out.path()), settings);
    QTRY_VERIFY_WITH_TIMEOUT(!run.isRunning(), timeout);
    QVERIFY2(files.at(0).message.isEmpty(), qPrintable(files.at(0).message));
    QCOMPARE(kept.size(), 1);
    const QString output = kept.at(0).at(1).toString();
    QVERIFY(!files.at(0).notes.colourNotMapped);

    const QJsonObject probe =
        QJsonDocument::fromJson(TestSupport::probeJson(output, {QStringLiteral("-show_streams")})).object();
    const QJsonObject video = streamOf(probe, QStringLiteral("video"));
    // Comes before the sound-only branch: it also shows that the probe was readable, so an empty
    // `video` there really means no picture.
    QVERIFY(!streamOf(probe, QStringLiteral("audio")).isEmpty());
    if (aspect == 0) {
        QVERIFY2(video.isEmpty(), "a cover picture came out as video");
        QCOMPARE(probe.value(QLatin1String("streams")).toArray().size(), 1);
        return;
    }
    QVERIFY(!video.isEmpty());
    const int width = video.value(QLatin1String("width")).toInt();
    const int height = video.value(QLatin1String("height")).toInt();
    // Square pixels, stored upright: the stored shape is the shown one.
    const QString sar = video.value(QLatin1String("sample_aspect_ratio")).toString();
    QVERIFY2(sar.isEmpty() || sar == QLatin1String("1:1"), qPrintable(sar));
    // A display matrix left here would make a player turn the already upright picture again.
    QVERIFY(video.value(QLatin1String("side_data_list")).toArray().isEmpty());
    const double shown = static_cast<double>(width) / height;
    // The one percent leaves room for sizes rounded to whole pixels: 854x480 is only 0.08 percent
    // off 16:9.
    QVERIFY2(std::abs(shown / aspect - 1) <= 0.01,
             qPrintable(QStringLiteral("%1x%2").arg(width).arg(height)));
    const int side = maxPictureSide(settings.resolutionIndex);
    // The limit is on area, that of a 16:9 picture with this long side, so other shapes and
    // upright clips are held to the same budget. A side of 640 would allow 230400 pixels, as
    // 640x360 or 360x640.
    QVERIFY2(width * height <= side * side * 9 / 16,
             qPrintable(QStringLiteral("%1x%2").arg(width).arg(height)));
    // ffprobe gives an H.264 level times ten: 31 is level 3.1.
    QVERIFY2(video.value(QLatin1String("level")).toInt() <= 31,
             qPrintable(QString::number(video.value(QLatin1String("level")).toInt())));

    const QString primaries = video.value(QLatin1String("color_primaries")).toString();
    const QString transfer = video.value(QLatin1String("color_transfer")).toString();
    const QString space = video.value(QLatin1String("color_space")).toString();
    if (toneMapped) {
        QCOMPARE(primaries, QStringLiteral("bt709"));
        QCOMPARE(transfer, QStringLiteral("bt709"));
        QCOMPARE(space, QStringLiteral("bt709"));
    } else {
        // The HLG and PQ transfers; on a row that is not tone mapped neither may appear, while a
        // missing tag is accepted.
        QVERIFY2(transfer != QLatin1String("arib-std-b67") && transfer != QLatin1String("smpte2084"),
                 qPrintable(transfer));
    }

    if (deinterlaced) {
        // The source, as the detector sees it, and the output.
        const FieldCount before = detectFields(input);
        // Without this, a source that came out progressive would let the check on the output pass
        // and prove nothing.
        QVERIFY2(before.interlaced > before.progressive,
                 qPrintable(QStringLiteral("%1 %2").arg(before.interlaced).arg(before.progressive)));
        const FieldCount after = detectFields(output);
        // The detector may misjudge a few frames: with 75 progressive, 7 interlaced pass and 8 do
        // not.
        QVERIFY2(after.progressive > 0 && after.interlaced * 10 <= after.progressive,
                 qPrintable(QStringLiteral("%1 %2").arg(after.interlaced).arg(after.progressive)));
    }
}

QTEST_GUILESS_MAIN(RealInputsTest)
#include "tst_realinputs.moc"
