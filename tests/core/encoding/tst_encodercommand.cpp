/*
 * Pins down what the encoder command module derives from an input and its settings: output names
 * and paths, picture size, filter chain, the complete ffmpeg argument list and the head of the
 * log. Nothing here starts a process or reads a media file; paths are only text, and the results
 * are compared as strings and lists. Each test is a pair of slots: the one ending in _data fills a
 * table, and QTest runs the other once for each row. The helpers above the class build an input
 * from a path and a size, and the tests add settings and hand both to the functions under test.
 * Later tests lean on rules settled by others, such as the 64-pixel steps of the width or the
 * layout of the name, so one changed rule can fail several tables at once.
 */
#include "core/encoding/encodercommand.h"

#include "support/testsupport.h"

#include <QFileInfo>
#include <QTest>

namespace {

// The input the way a row hands it over: the base name comes from the file name as QFileInfo sees it.
EncodeInput inputFor(const QString &path, int width, int height)
{
    // Only the file name decides the base, while the path handed to ffmpeg is absolute. Fields
    // beyond these four keep what EncodeInput gives them; pictureInput() and the single rows set
    // them where they matter.
    const QFileInfo info(path);
    return EncodeInput{info.absoluteFilePath(), outputNameBase(info.fileName()), width, height};
}

// With a 1280 pixel wide input these settings give the suffix @Tr24v14z1024a14m0c1, which several
// tables spell out in full. Changing a value here means changing those expected names too.
EncodeSettings workedExampleSettings()
{
    EncodeSettings settings;
    settings.frameRate = 24;
    settings.videoQuality = 14;
    settings.resolutionIndex = 14;
    settings.audioQuality = 14;
    settings.volumeBoost = 0;
    settings.mono = true;
    settings.testMode = true;
    return settings;
}

// The path from the root of the current drive: the rows' paths are absolute, on Windows as elsewhere.
QString rooted(const QString &path) { return QFileInfo(path).absoluteFilePath(); }

using TestSupport::valueAfter;
using TestSupport::words;

// Expected to close the log head: 51 dashes and a Windows line end, on all platforms. The logHead
// rows append it to the command line they expect.
const QByteArray separator = QByteArray(51, '-') + "\r\n";

} // namespace

// pictures_data() passes whole inputs as a table column, which needs the type known to Qt's
// meta-type system. The macro specialises a template at global scope, so it has to stand outside
// the unnamed namespace.
Q_DECLARE_METATYPE(EncodeInput)

class EncoderCommandTest : public QObject
{
    Q_OBJECT

private slots:
    // QTest ties the two slots of a pair together by name alone, so renaming a test without its
    // _data slot would leave it without rows and its QFETCH calls without data.
    void basesOfFiles_data();
    void basesOfFiles();
    void outputName_data();
    void outputName();
    void outputBasePath_data();
    void outputBasePath();
    void scaling_data();
    void scaling();
    void entryOfSide_data();
    void entryOfSide();
    void pictures_data();
    void pictures();
    void numberForms_data();
    void numberForms();
    void argumentList_data();
    void argumentList();
    void pathStaysOneArgument_data();
    void pathStaysOneArgument();
    void uniqueOutputBase_data();
    void uniqueOutputBase();
    void logHead_data();
    void logHead();
};

// The suffix after " @" is put together in a fixed order: T for test mode, then r, v and z with
// frame rate, video quality and picture side, then a, m and c with audio quality, volume boost and
// channel count. Width 0 stands for an input without video and drops r, v and z, so
// "@Tr24v14z1024a14m0c1" shrinks to "@Ta14m0c1".
void EncoderCommandTest::outputName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("testMode");
    QTest::addColumn<bool>("mono");
    QTest::addColumn<int>("frameRate");
    QTest::addColumn<int>("videoQuality");
    QTest::addColumn<int>("resolutionIndex");
    QTest::addColumn<int>("audioQuality");
    QTest::addColumn<int>("volumeBoost");
    QTest::addColumn<QString>("name");

    const QString talk = QStringLiteral("/media/talk.part1.mp4");
    QTest::newRow("worked example") << talk << 1280 << true << true << 24 << 14 << 14 << 14 << 0
                                    << QStringLiteral("talk.part1 @Tr24v14z1024a14m0c1");
    QTest::newRow("no test mode") << talk << 1280 << false << true << 24 << 14 << 14 << 14 << 0
                                  << QStringLiteral("talk.part1 @r24v14z1024a14m0c1");
    QTest::newRow("mono off") << talk << 1280 << false << false << 24 << 14 << 14 << 14 << 0
                              << QStringLiteral("talk.part1 @r24v14z1024a14m0c2");
    QTest::newRow("without video") << talk << 0 << false << false << 24 << 14 << 14 << 14 << 0
                                   << QStringLiteral("talk.part1 @a14m0c2");
    QTest::newRow("without video, test mode")
        << talk << 0 << true << true << 24 << 14 << 14 << 14 << 0 << QStringLiteral("talk.part1 @Ta14m0c1");
    // The z part is the side, not the index: (30 - 0) * 64 = 1920 here, and (30 - 20) * 64 = 640
    // in the next row. It is the limit that was chosen, so this 640 pixel wide input still gets
    // z1920.
    QTest::newRow("other values") << QStringLiteral("/media/clip.mkv") << 640 << false << true << 15 << 20
                                  << 0 << 0 << 200 << QStringLiteral("clip @r15v20z1920a0m200c1");
    QTest::newRow("smallest side") << QStringLiteral("/media/clip.mkv") << 640 << false << true << 10 << 0
                                   << 20 << 20 << 7 << QStringLiteral("clip @r10v0z640a20m7c1");
    // Only the last dot begins an ending, and a dot at the very start never does: ".hidden.mp4"
    // loses ".mp4", while ".hidden" in the next row stays whole.
    QTest::newRow("name starts with a dot")
        << QStringLiteral("/media/.hidden.mp4") << 1280 << false << true << 24 << 14 << 14 << 14 << 0
        << QStringLiteral(".hidden @r24v14z1024a14m0c1");
    QTest::newRow("only a leading dot") << QStringLiteral("/media/.hidden") << 0 << false << true << 24 << 14
                                        << 14 << 14 << 0 << QStringLiteral(".hidden @a14m0c1");
    QTest::newRow("no dot") << QStringLiteral("/media/README") << 0 << false << true << 24 << 14 << 14 << 14
                            << 0 << QStringLiteral("README @a14m0c1");
    QTest::newRow("several dots") << QStringLiteral("/media/lecture 1.1 intro.wav") << 0 << false << true
                                  << 24 << 14 << 14 << 14 << 0
                                  << QStringLiteral("lecture 1.1 intro @a14m0c1");
    // The ending may be empty: the cut at the last dot leaves "take 2" without its dot.
    QTest::newRow("ends in a dot") << QStringLiteral("/media/take 2.") << 0 << false << true << 24 << 14 << 14
                                   << 14 << 0 << QStringLiteral("take 2 @a14m0c1");
    QTest::newRow("persian name with spaces")
        << QStringLiteral("/media/سخنرانی اول.mp4") << 0 << false << true << 24 << 14 << 14 << 14 << 0
        << QStringLiteral("سخنرانی اول @a14m0c1");
}

void EncoderCommandTest::outputName()
{
    QFETCH(QString, path);
    QFETCH(int, width);
    QFETCH(bool, testMode);
    QFETCH(bool, mono);
    QFETCH(int, frameRate);
    QFETCH(int, videoQuality);
    QFETCH(int, resolutionIndex);
    QFETCH(int, audioQuality);
    QFETCH(int, volumeBoost);
    QFETCH(QString, name);

    EncodeSettings settings;
    settings.testMode = testMode;
    settings.mono = mono;
    settings.frameRate = frameRate;
    settings.videoQuality = videoQuality;
    settings.resolutionIndex = resolutionIndex;
    settings.audioQuality = audioQuality;
    settings.volumeBoost = volumeBoost;
    // The slot has the same name as the function under test and hides it inside the class, so the
    // leading :: is needed to reach the free function. The height only gives the input a 16:9
    // shape, 720 for 1280, and becomes 0 together with the width.
    QCOMPARE(::outputName(inputFor(path, width, width * 9 / 16), settings), name);
}

// One slash stands between folder and name, whether the folder is given with a trailing slash,
// without one, or is the root itself, which would otherwise give "//talk.part1".
void EncoderCommandTest::outputBasePath_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("base");

    QTest::newRow("folder") << QStringLiteral("/out")
                            << QStringLiteral("/out/talk.part1 @Tr24v14z1024a14m0c1");
    QTest::newRow("folder ending in a slash")
        << QStringLiteral("/out/") << QStringLiteral("/out/talk.part1 @Tr24v14z1024a14m0c1");
    QTest::newRow("root") << QStringLiteral("/") << QStringLiteral("/talk.part1 @Tr24v14z1024a14m0c1");
    QTest::newRow("persian folder") << QStringLiteral("/خروجی ها")
                                    << QStringLiteral("/خروجی ها/talk.part1 @Tr24v14z1024a14m0c1");
}

void EncoderCommandTest::outputBasePath()
{
    QFETCH(QString, folder);
    QFETCH(QString, base);
    // The name has a dot of its own before the suffix, so a path function that cut at a dot would
    // show up here.
    const QString name =
        ::outputName(inputFor(QStringLiteral("/media/talk.part1.mp4"), 1280, 720), workedExampleSettings());
    QCOMPARE(::outputBasePath(QDir(folder), name), base);
}

// The side sets an area limit, the area of a 16:9 picture that wide: 1024 * 576 = 589824 for 1024.
// A larger picture shrinks to that area in its own shape, a smaller one keeps its width, and
// either way the width is then rounded down to a multiple of 64. The last column says whether the
// result differs from the input's width, which is when a scale filter is expected.
void EncoderCommandTest::scaling_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("side");
    QTest::addColumn<int>("target");
    QTest::addColumn<bool>("scaled");

    QTest::newRow("1920x1080 at 1024") << 1920 << 1080 << 1024 << 1024 << true;
    QTest::newRow("1280x720 at 1024") << 1280 << 720 << 1024 << 1024 << true;
    // A 4:3 picture of area 589824 is about 886.8 wide, and 13 * 64 = 832 is the multiple of 64
    // below it. The width equals the side here, yet the picture is scaled, because its area of
    // 786432 is over the limit.
    QTest::newRow("1024x768 at 1024") << 1024 << 768 << 1024 << 832 << true;
    // The area, 409920, is within the limit, so only the rounding acts: 854 goes down to 832.
    QTest::newRow("854x480 at 1024, area within") << 854 << 480 << 1024 << 832 << true;
    // A tall picture gets the same area as a wide one: 576 by 1024, so the side is not a cap on
    // the width alone.
    QTest::newRow("720x1280 at 1024, portrait") << 720 << 1280 << 1024 << 576 << true;
    QTest::newRow("640x360 at 1024") << 640 << 360 << 1024 << 640 << false;
    QTest::newRow("1920x1080 at 1920, area equals the limit") << 1920 << 1080 << 1920 << 1920 << false;
    QTest::newRow("3840x2160 at 1920") << 3840 << 2160 << 1920 << 1920 << true;
    QTest::newRow("1280x720 at 640") << 1280 << 720 << 640 << 640 << true;
    // Same area, once with a width that is a multiple of 64 and once without.
    QTest::newRow("768x432, multiple of 64") << 768 << 432 << 1024 << 768 << false;
    QTest::newRow("864x384, not a multiple of 64") << 864 << 384 << 1024 << 832 << true;
    // 48 holds no whole multiple of 64, so the target is 0 and the filter reads scale=0:-2, where
    // ffmpeg takes 0 as the input's own width.
    QTest::newRow("narrower than 64") << 48 << 48 << 1024 << 0 << true;
    // The area no longer fits in 32 bits.
    QTest::newRow("46341x46341 at 1920") << 46341 << 46341 << 1920 << 1408 << true;
}

void EncoderCommandTest::scaling()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, side);
    QFETCH(int, target);
    QFETCH(bool, scaled);

    // The size is checked on its own before it is looked for in the filter text, so a failure
    // tells which of the two went wrong. For 46341x46341 at 1920 the limit is 2073600, whose root
    // 1440 rounds down to 22 * 64 = 1408.
    QCOMPARE(::targetWidth(width, height, side), target);

    EncodeSettings settings;
    // The list of sides runs downwards in steps of 64, so the index is counted back from 30: 1024
    // gives 30 - 16 = 14. The next check makes sure the module agrees, since a wrong index would
    // test another limit than the row names. New rows need a side that is a multiple of 64 from
    // 640 to 1920.
    settings.resolutionIndex = 30 - side / 64;
    QCOMPARE(maxPictureSide(settings.resolutionIndex), side);
    const QStringList arguments = encoderArguments(inputFor(QStringLiteral("/media/in.mp4"), width, height),
                                                   settings, QStringLiteral("/out/in"));
    QString filter = QStringLiteral("mpdecimate=hi=512:lo=256:frac=0.3:max=30");
    if (scaled)
        filter += QStringLiteral(",scale=%1:-2:flags=lanczos,setsar=1:1").arg(target);
    // Without scaling the chain has to end after mpdecimate. The -2 leaves the height to ffmpeg,
    // which keeps the shape and rounds to an even number, as yuv420p needs.
    QCOMPARE(valueAfter(arguments, QStringLiteral("-vf")), filter);
}

// An input of this shape, the way the probe leaves it.
EncodeInput pictureInput(int width, int height, int sarNumerator = 1, int sarDenominator = 1,
                         int rotation = 0)
{
    // The width and height are the stored ones, before the pixel shape and the rotation are
    // applied. The defaults stand for square pixels and an upright picture.
    EncodeInput input = inputFor(QStringLiteral("/media/in.mp4"), width, height);
    input.sarNumerator = sarNumerator;
    input.sarDenominator = sarDenominator;
    input.rotation = rotation;
    return input;
}

// The rows fix the order of the filter chain: deinterlacing, tone mapping, mpdecimate, scaling.
// All of them run with default settings, whose side is 1024, so the area limit is 589824
// throughout.
void EncoderCommandTest::pictures_data()
{
    QTest::addColumn<EncodeInput>("input");
    QTest::addColumn<QString>("filter"); // what follows mpdecimate; null without video
    QTest::addColumn<QStringList>("maps");
    QTest::addColumn<bool>("colourTags");

    const QString decimate = QStringLiteral("mpdecimate=hi=512:lo=256:frac=0.3:max=30");
    // The commas belong to the optional pieces: those that go before mpdecimate end in one, and
    // the scale pieces after it begin with one. This way any combination joins into a valid chain.
    const QString bwdif = QStringLiteral("bwdif=mode=send_frame:parity=auto:deint=all,");
    // The tonemap filter works on linear light in floating point, hence the steps before it. The
    // last ones return to bt709 and yuv420p, so that the filters that follow see an ordinary
    // picture.
    const QString toneMap = QStringLiteral(
        "zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,tonemap=tonemap=mobius:desat=0,"
        "zscale=t=bt709:m=bt709:r=tv,format=yuv420p,");
    // Both sides are written out for pixels that are not square. With -2, ffmpeg would keep the
    // ratio of the stored pixels: 720x576 scaled to 768 wide would become 614 high instead of 576.
    const auto scale = [](int width, int height) {
        return QStringLiteral(",scale=%1:%2:flags=lanczos,setsar=1:1").arg(width).arg(height);
    };
    const auto square = [](int width) {
        return QStringLiteral(",scale=%1:-2:flags=lanczos,setsar=1:1").arg(width);
    };

    // The shown size drives the size rule; pixels that are not square are always scaled to square ones.
    QTest::newRow("square 1280x720") << pictureInput(1280, 720) << decimate + square(1024) << QStringList()
                                     << false;
    QTest::newRow("square 640x360, as it is") << pictureInput(640, 360) << decimate << QStringList() << false;
    // The shown width is 720 * 16 / 15 = 768, already a multiple of 64 and within the area limit.
    // The size rule alone would leave it, but the stored 720 columns still have to be stretched.
    QTest::newRow("DV 4:3, SAR 16:15")
        << pictureInput(720, 576, 16, 15) << decimate + scale(768, 576) << QStringList() << false;
    // Shown as 1440 * 4 / 3 = 1920 by 1080, which is over the limit and comes down to 1024x576.
    QTest::newRow("HDV, SAR 4:3") << pictureInput(1440, 1080, 4, 3) << decimate + scale(1024, 576)
                                  << QStringList() << false;
    QTest::newRow("PAL 16:9, SAR 64:45")
        << pictureInput(720, 576, 64, 45) << decimate + scale(1024, 576) << QStringList() << false;
    // Pixels can be narrower than high as well: 720 * 8 / 9 = 640, so the picture loses width and
    // keeps its 480 lines.
    QTest::newRow("NTSC 4:3, SAR 8:9")
        << pictureInput(720, 480, 8, 9) << decimate + scale(640, 480) << QStringList() << false;
    // The two numbers are compared with each other, not with 1, so an unreduced ratio does not
    // bring in a needless scale.
    QTest::newRow("SAR 2:2 is square") << pictureInput(640, 360, 2, 2) << decimate << QStringList() << false;
    // ffmpeg stands the picture up before the filters: they see 1080x1920.
    QTest::newRow("phone clip turned a quarter")
        << pictureInput(1920, 1080, 1, 1, 90) << decimate + square(576) << QStringList() << false;
    QTest::newRow("phone clip turned the other way")
        << pictureInput(1920, 1080, 1, 1, 270) << decimate + square(576) << QStringList() << false;
    QTest::newRow("upside down") << pictureInput(1280, 720, 1, 1, 180) << decimate + square(1024)
                                 << QStringList() << false;
    // After the turn the width is 384 = 6 * 64, so nothing is left to scale. The usual 640x360
    // would not do for this row: turned, it is 360 wide, which is no multiple of 64.
    QTest::newRow("small phone clip turned, as it is")
        << pictureInput(640, 384, 1, 1, 90) << decimate << QStringList() << false;
    // The pixel shape applies to the stored width, before the turn: 720 * 64 / 45 = 1024 by 576,
    // then turned to 576x1024. Its area is exactly the limit and 576 is 9 * 64, so the size rule
    // changes nothing more.
    QTest::newRow("stretched and turned")
        << pictureInput(720, 576, 64, 45, 90) << decimate + scale(576, 1024) << QStringList() << false;

    // Deinterlacing has to come before the scaling, which would otherwise blend lines of the two
    // fields into each other.
    EncodeInput interlaced = pictureInput(720, 576, 16, 15);
    interlaced.interlaced = true;
    QTest::newRow("interlaced DV") << interlaced << bwdif + decimate + scale(768, 576) << QStringList()
                                   << false;

    // The colour tags go with the conversion: they are expected only where the tone mapping has
    // turned the picture into bt709.
    EncodeInput hlg = pictureInput(1920, 1080);
    hlg.transfer = ColourTransfer::Hlg;
    QTest::newRow("HLG") << hlg << toneMap + decimate + square(1024) << QStringList() << true;
    EncodeInput pq = pictureInput(1280, 720);
    pq.transfer = ColourTransfer::Pq;
    pq.interlaced = true;
    QTest::newRow("PQ, interlaced") << pq << bwdif + toneMap + decimate + square(1024) << QStringList()
                                    << true;
    // Without the filter the picture is still encoded, but its colours are not converted, so
    // tagging them as bt709 would be untrue and no tags are expected.
    EncodeInput noZscale = hlg;
    noZscale.canToneMap = false;
    QTest::newRow("HLG, no zscale: colours kept")
        << noZscale << decimate + square(1024) << QStringList() << false;
    // Width 0 outranks the transfer: with no picture there is neither a filter nor a tag, whatever
    // the colour field says.
    EncodeInput hdrSound = inputFor(QStringLiteral("/media/in.m4a"), 0, 0);
    hdrSound.transfer = ColourTransfer::Hlg;
    QTest::newRow("no picture: no tags") << hdrSound << QString() << QStringList() << false;

    // Streams are chosen by number only when a cover could be taken for the picture.
    EncodeInput withCover = pictureInput(640, 360);
    // A cover is a video stream too, so ffmpeg's own choice could fall on it. In "0:2" the first
    // number is the input, of which there is one, and the second the stream within it.
    withCover.cover = true;
    withCover.videoStream = 0;
    withCover.audioStream = 2;
    QTest::newRow("video, audio and a cover") << withCover << decimate
                                              << QStringList{QStringLiteral("-map"), QStringLiteral("0:0"),
                                                             QStringLiteral("-map"), QStringLiteral("0:2")}
                                              << false;
    EncodeInput silentWithCover = withCover;
    silentWithCover.videoStream = 1;
    // -1 stands for no audio stream and must not end up in a map: only the video is mapped.
    silentWithCover.audioStream = -1;
    QTest::newRow("video and a cover, no sound")
        << silentWithCover << decimate << QStringList{QStringLiteral("-map"), QStringLiteral("0:1")} << false;
    // Here -vn already shuts the cover out, so no map is needed although the cover flag is set.
    EncodeInput soundWithCover = inputFor(QStringLiteral("/media/TALK.MP3"), 0, 0);
    soundWithCover.cover = true;
    soundWithCover.audioStream = 0;
    QTest::newRow("sound and a cover: the sound alone")
        << soundWithCover << QString() << QStringList() << false;
    // Stream numbers alone change nothing; the cover flag is what turns the maps on.
    EncodeInput noCover = withCover;
    noCover.cover = false;
    QTest::newRow("stream numbers without a cover: as ever") << noCover << decimate << QStringList() << false;
}

void EncoderCommandTest::pictures()
{
    QFETCH(EncodeInput, input);
    QFETCH(QString, filter);
    QFETCH(QStringList, maps);
    QFETCH(bool, colourTags);

    const QStringList arguments = encoderArguments(input, EncodeSettings(), QStringLiteral("/out/in"));
    QCOMPARE(valueAfter(arguments, QStringLiteral("-vf")), filter);
    // A null filter is the row's sign for no video, so the row must use QString() for it. Either
    // -vf or -vn is expected, not both.
    QCOMPARE(arguments.contains(QStringLiteral("-vn")), filter.isNull());
    // The maps come right after the input.
    const int afterInput = arguments.indexOf(QStringLiteral("-i")) + 2;
    QCOMPARE(arguments.mid(afterInput, maps.size()), maps);
    QCOMPARE(arguments.count(QStringLiteral("-map")), maps.size() / 2);
    // A tag that is absent compares equal to the empty string. The three tags are expected
    // together or not at all, all with the same value.
    QCOMPARE(valueAfter(arguments, QStringLiteral("-color_primaries")),
             colourTags ? QStringLiteral("bt709") : QString());
    QCOMPARE(valueAfter(arguments, QStringLiteral("-color_trc")),
             colourTags ? QStringLiteral("bt709") : QString());
    QCOMPARE(valueAfter(arguments, QStringLiteral("-colorspace")),
             colourTags ? QStringLiteral("bt709") : QString());
}

// How the settings become numbers: crf is 30 less half the video quality, aq is 0.6 plus 0.05 for
// each step of audio quality, and volume is 1 plus the boost in percent. Zeros at the end are
// dropped, so 200 gives "volume=3" and quality 14 gives "23", not "23.0". The comment carries the
// crf times 100 to stay a whole number: 22.5 becomes 2250.
void EncoderCommandTest::numberForms_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("frameRate");
    QTest::addColumn<int>("videoQuality");
    QTest::addColumn<int>("audioQuality");
    QTest::addColumn<int>("volumeBoost");
    QTest::addColumn<QString>("rate"); // null: no -r
    QTest::addColumn<QString>("crf");  // null: no -crf
    QTest::addColumn<QString>("aq");
    QTest::addColumn<QString>("volume"); // null: no -filter:a
    QTest::addColumn<QString>("comment");

    // A boost of 0 leaves the volume filter out altogether instead of writing volume=1.
    QTest::newRow("defaults") << 1280 << 24 << 14 << 14 << 0 << QStringLiteral("24") << QStringLiteral("23")
                              << QStringLiteral("1.3") << QString() << QStringLiteral("comment=zorv1@2300");
    QTest::newRow("half step") << 1280 << 15 << 15 << 1 << 7 << QStringLiteral("15") << QStringLiteral("22.5")
                               << QStringLiteral("0.65") << QStringLiteral("volume=1.07")
                               << QStringLiteral("comment=zorv1@2250");
    QTest::newRow("lowest") << 1280 << 10 << 0 << 0 << 200 << QStringLiteral("10") << QStringLiteral("30")
                            << QStringLiteral("0.6") << QStringLiteral("volume=3")
                            << QStringLiteral("comment=zorv1@3000");
    QTest::newRow("highest") << 1280 << 24 << 20 << 20 << 50 << QStringLiteral("24") << QStringLiteral("20")
                             << QStringLiteral("1.6") << QStringLiteral("volume=1.5")
                             << QStringLiteral("comment=zorv1@2000");
    QTest::newRow("odd quality") << 1280 << 24 << 13 << 3 << 1 << QStringLiteral("24")
                                 << QStringLiteral("23.5") << QStringLiteral("0.75")
                                 << QStringLiteral("volume=1.01") << QStringLiteral("comment=zorv1@2350");
    // Frame rate and video quality are set as in the first row, yet nothing of them may show: no
    // -r, no -crf, and 0 in the comment.
    QTest::newRow("without video") << 0 << 24 << 14 << 14 << 0 << QString() << QString()
                                   << QStringLiteral("1.3") << QString() << QStringLiteral("comment=zorv1@0");
}

void EncoderCommandTest::numberForms()
{
    QFETCH(int, width);
    QFETCH(int, frameRate);
    QFETCH(int, videoQuality);
    QFETCH(int, audioQuality);
    QFETCH(int, volumeBoost);
    QFETCH(QString, rate);
    QFETCH(QString, crf);
    QFETCH(QString, aq);
    QFETCH(QString, volume);
    QFETCH(QString, comment);

    EncodeSettings settings;
    settings.frameRate = frameRate;
    settings.videoQuality = videoQuality;
    settings.audioQuality = audioQuality;
    settings.volumeBoost = volumeBoost;
    const QStringList arguments = encoderArguments(
        inputFor(QStringLiteral("/media/in.mp4"), width, width / 2), settings, QStringLiteral("/out/in"));
    QCOMPARE(valueAfter(arguments, QStringLiteral("-r")), rate);
    QCOMPARE(valueAfter(arguments, QStringLiteral("-crf")), crf);
    QCOMPARE(valueAfter(arguments, QStringLiteral("-aq")), aq);
    QCOMPARE(valueAfter(arguments, QStringLiteral("-filter:a")), volume);
    QCOMPARE(valueAfter(arguments, QStringLiteral("-metadata")), comment);
}

// The only table that compares whole lists, so it also fixes the order of the arguments and
// catches any extra one. A new encoder option has to be added here at its exact place.
void EncoderCommandTest::argumentList_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("testMode");
    QTest::addColumn<bool>("mono");
    QTest::addColumn<int>("volumeBoost");
    QTest::addColumn<int>("videoThreads");
    QTest::addColumn<QStringList>("arguments");

    // The same for all inputs with video, whatever the settings. The expression at the end asks
    // for a key frame every 5 seconds.
    const QStringList videoRows =
        words("-c:v libx264 -profile:v baseline -tune fastdecode -preset slow -pix_fmt yuv420p -vsync vfr "
              "-force_key_frames expr:gte(t,n_forced*5)");
    const QStringList containerRows =
        words("-movflags faststart -max_interleave_delta 0 -max_muxing_queue_size 99999 -map_metadata -1");

    const QString talk = rooted(QStringLiteral("/media/talk.part1.mp4"));
    const QString clip = rooted(QStringLiteral("/media/clip.mp4"));
    // Paths are added as lists of their own because the output name holds a space, at which
    // words() would split it. Test mode shows up twice: as T in the name and as -ss 0 -t 60, the
    // first minute.
    QTest::newRow("worked example")
        << talk << 1280 << 720 << true << true << 0 << 0
        << words("-hide_banner -y -i") + QStringList{talk} +
               words("-vf mpdecimate=hi=512:lo=256:frac=0.3:max=30,scale=1024:-2:flags=lanczos,setsar=1:1") +
               videoRows + words("-r 24 -crf 23 -c:a aac -ar 48000 -aq 1.3 -ac 1 -ss 0 -t 60") +
               containerRows + words("-metadata comment=zorv1@2300") + words("-f mp4") +
               QStringList{rooted(QStringLiteral("/out/talk.part1 @Tr24v14z1024a14m0c1.mp4.part"))};
    QTest::newRow("audio only") << talk << 0 << 0 << true << true << 0 << 0
                                << words("-hide_banner -y -i") + QStringList{talk} +
                                       words("-vn -c:a aac -ar 48000 -aq 1.3 -ac 1 -ss 0 -t 60") +
                                       containerRows + words("-metadata comment=zorv1@0") + words("-f mp4") +
                                       QStringList{
                                           rooted(QStringLiteral("/out/talk.part1 @Ta14m0c1.mp4.part"))};
    // Everything optional on the audio side is turned round: no -ac when mono is off, though the
    // name says c2, a volume filter for the boost of 7, and no -ss or -t outside test mode.
    QTest::newRow("stereo, boosted, whole file, unscaled")
        << clip << 640 << 360 << false << false << 7 << 0
        << words("-hide_banner -y -i") + QStringList{clip} +
               words("-vf mpdecimate=hi=512:lo=256:frac=0.3:max=30") + videoRows +
               words("-r 24 -crf 23 -c:a aac -ar 48000 -aq 1.3 -filter:a volume=1.07") + containerRows +
               words("-metadata comment=zorv1@2300") + words("-f mp4") +
               QStringList{rooted(QStringLiteral("/out/clip @r24v14z1024a14m7c2.mp4.part"))};
    // Several jobs at once: x264 gets its share of the processors, and nothing else changes.
    QTest::newRow("video, one encoder thread")
        << clip << 640 << 360 << false << false << 0 << 1
        << words("-hide_banner -y -i") + QStringList{clip} +
               words("-vf mpdecimate=hi=512:lo=256:frac=0.3:max=30") + videoRows +
               words("-r 24 -crf 23 -threads 1 -c:a aac -ar 48000 -aq 1.3") + containerRows +
               words("-metadata comment=zorv1@2300") + words("-f mp4") +
               QStringList{rooted(QStringLiteral("/out/clip @r24v14z1024a14m0c2.mp4.part"))};
    // The thread count is meant for x264 alone, so 4 leaves no trace when there is no video.
    QTest::newRow("audio only, threads asked for")
        << talk << 0 << 0 << false << true << 0 << 4
        << words("-hide_banner -y -i") + QStringList{talk} + words("-vn -c:a aac -ar 48000 -aq 1.3 -ac 1") +
               containerRows + words("-metadata comment=zorv1@0") + words("-f mp4") +
               QStringList{rooted(QStringLiteral("/out/talk.part1 @a14m0c1.mp4.part"))};
}

void EncoderCommandTest::argumentList()
{
    QFETCH(QString, path);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, testMode);
    QFETCH(bool, mono);
    QFETCH(int, volumeBoost);
    QFETCH(int, videoThreads);
    QFETCH(QStringList, arguments);

    // Frame rate, the two qualities and the picture side stay those of the worked example in all
    // rows, which is why each row with video expects -r 24 and -crf 23.
    EncodeSettings settings = workedExampleSettings();
    settings.testMode = testMode;
    settings.mono = mono;
    settings.volumeBoost = volumeBoost;
    const EncodeInput input = inputFor(path, width, height);
    // The base is built the way a job would get it, so the last argument also proves that name,
    // folder and the ".mp4.part" ending fit together.
    const QString base =
        ::outputBasePath(QDir(rooted(QStringLiteral("/out"))), ::outputName(input, settings));
    QCOMPARE(encoderArguments(input, settings, base, videoThreads), arguments);
}

void EncoderCommandTest::pathStaysOneArgument_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("folder");

    QTest::newRow("spaces") << rooted(QStringLiteral("/home/me/My Videos/first talk.mp4"))
                            << rooted(QStringLiteral("/home/me/My Outputs"));
    QTest::newRow("persian") << rooted(QStringLiteral("/home/me/ویدیوها/سخنرانی.mp4"))
                             << rooted(QStringLiteral("/home/me/خروجی"));
    QTest::newRow("persian with spaces") << rooted(QStringLiteral("/home/me/پوشه من/سخنرانی اول.part1.mp4"))
                                         << rooted(QStringLiteral("/home/me/خروجی نهایی"));
}

// The arguments are handed over as a list, not through a shell, so a path needs no quotes and must
// not be split. Spaces and letters outside ASCII are the cases where either would show.
void EncoderCommandTest::pathStaysOneArgument()
{
    QFETCH(QString, path);
    QFETCH(QString, folder);

    const EncodeSettings settings = workedExampleSettings();
    const EncodeInput input = inputFor(path, 1280, 720);
    const QString base = ::outputBasePath(QDir(folder), ::outputName(input, settings));
    const QStringList arguments = encoderArguments(input, settings, base);

    // The yardstick: same size and settings with paths free of spaces. An equal number of
    // arguments shows that no path was broken into several.
    const EncodeInput plain = inputFor(QStringLiteral("/media/plain.mp4"), 1280, 720);
    const QStringList plainArguments = encoderArguments(
        plain, settings, ::outputBasePath(QDir(QStringLiteral("/out")), ::outputName(plain, settings)));
    QCOMPARE(arguments.size(), plainArguments.size());
    // Index 3 follows -hide_banner, -y and -i, so the path has to come through unchanged and
    // without added quotes.
    QCOMPARE(arguments.at(3), path);
    QCOMPARE(arguments.last(), base + QStringLiteral(".mp4.part"));
    QVERIFY(arguments.last().startsWith(folder + QLatin1Char('/')));
}

// The plain base wins if it is free; otherwise numbers are tried from (2) upwards and the first
// free one is taken. A gap is therefore filled: with the base and (3) taken, the answer is (2),
// not (4).
void EncoderCommandTest::uniqueOutputBase_data()
{
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<QString>("unique");

    const QString base = QStringLiteral("/out/talk @a14m0c1");
    const QString second = base + QStringLiteral(" (2)");
    const QString third = base + QStringLiteral(" (3)");
    QTest::newRow("first of its name") << QStringList{} << base;
    QTest::newRow("other names taken") << QStringList{QStringLiteral("/out/clip @a14m0c1")} << base;
    QTest::newRow("taken once") << QStringList{base} << second;
    QTest::newRow("taken twice") << QStringList{base, second} << third;
    QTest::newRow("only the second taken") << QStringList{second} << base;
    QTest::newRow("a gap") << QStringList{base, third} << second;
}

void EncoderCommandTest::uniqueOutputBase()
{
    QFETCH(QStringList, taken);
    QFETCH(QString, unique);

    QSet<QString> keys;
    // The set holds keys made by outputKey(), not the bases themselves, so anyone who fills it has
    // to pass each base through that function first.
    for (const QString &base : taken)
        keys.insert(outputKey(base));
    QCOMPARE(::uniqueOutputBase(QStringLiteral("/out/talk @a14m0c1"), keys), unique);
}

// The head is "ffmpeg ", the arguments joined by single spaces, a line end and the separator, all
// in UTF-8. Arguments with spaces are not quoted, so the line is for reading and cannot always be
// split back into the same arguments.
void EncoderCommandTest::logHead_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("head");

    QTest::newRow("plain") << QStringList{QStringLiteral("-i"), QStringLiteral("/media/a.mp4"),
                                          QStringLiteral("/out/a @a14m0c1.mp4")}
                           << QByteArray("ffmpeg -i /media/a.mp4 /out/a @a14m0c1.mp4\r\n") + separator;
    // سخن and خروجی in UTF-8.
    QTest::newRow("persian") << QStringList{QStringLiteral("-i"), QStringLiteral("/media/سخن.mp4"),
                                            QStringLiteral("/خروجی/سخن @a14m0c1.mp4")}
                             << QByteArray("ffmpeg -i /media/\xd8\xb3\xd8\xae\xd9\x86.mp4 "
                                           "/\xd8\xae\xd8\xb1\xd9\x88\xd8\xac\xdb\x8c/"
                                           "\xd8\xb3\xd8\xae\xd9\x86 @a14m0c1.mp4\r\n") +
                                    separator;
    // é is one byte in Latin-1 but two in UTF-8, so this row would catch a conversion that the
    // Persian row, having no Latin-1 form, would show differently.
    QTest::newRow("latin-1 letter") << QStringList{QStringLiteral("/media/café.mp4")}
                                    << QByteArray("ffmpeg /media/caf\xc3\xa9.mp4\r\n") + separator;
    // The space after the program name stays even when nothing follows it.
    QTest::newRow("no arguments") << QStringList{} << QByteArray("ffmpeg \r\n") + separator;
}

void EncoderCommandTest::logHead()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, head);
    QCOMPARE(::logHead(arguments), head);
}

// The reverse of maxPictureSide(): (1920 - side) / 64, for sides the list really has. 1000 shows
// why the remainder counts: whole division would give 30 - 15 = 15, which is the entry for 960.
void EncoderCommandTest::entryOfSide_data()
{
    QTest::addColumn<int>("side");
    QTest::addColumn<int>("index"); // -1: no entry of the resolution list

    QTest::newRow("largest") << 1920 << 0;
    QTest::newRow("default") << 1024 << 14;
    QTest::newRow("smallest") << 640 << 20;
    QTest::newRow("between two entries") << 1000 << -1;
    QTest::newRow("a step above the largest") << 1984 << -1;
    QTest::newRow("a step below the smallest") << 576 << -1;
    QTest::newRow("zero") << 0 << -1;
    QTest::newRow("negative") << -64 << -1;
}

void EncoderCommandTest::entryOfSide()
{
    QFETCH(int, side);
    QFETCH(int, index);
    // For an entry that exists, the way back has to give the same side, so the two functions
    // cannot drift apart. -1 is no index and is not passed on.
    QCOMPARE(resolutionIndexOfSide(side), index);
    if (index >= 0)
        QCOMPARE(maxPictureSide(index), side);
}

// A name read back from disk or from the run's list belongs to a base only through the job's own endings.
void EncoderCommandTest::basesOfFiles_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("outputBase");
    QTest::addColumn<QString>("partBase");
    // The endings are matched whole and with their letter case. A part file is not an output
    // although its name contains ".mp4", and an ending with nothing before it yields no base.
    const QString base = QStringLiteral("/out/a @a14m0c1");
    QTest::newRow("output") << base + QStringLiteral(".mp4") << base << QString();
    QTest::newRow("part") << base + QStringLiteral(".mp4.part") << QString() << base;
    QTest::newRow("log") << base + QStringLiteral(".log") << QString() << QString();
    QTest::newRow("a part of another kind") << base + QStringLiteral(".mkv.part") << QString() << QString();
    QTest::newRow("letter case") << base + QStringLiteral(".MP4") << QString() << QString();
    QTest::newRow("the ending alone") << QStringLiteral(".mp4") << QString() << QString();
}

void EncoderCommandTest::basesOfFiles()
{
    QFETCH(QString, path);
    QFETCH(QString, outputBase);
    QFETCH(QString, partBase);
    QCOMPARE(baseOfOutput(path), outputBase);
    QCOMPARE(baseOfPart(path), partBase);
    // Checks the round trip where a base was found: adding the ending again must give the very
    // path it was cut from. An empty base means the name did not match, so there is nothing to
    // rebuild.
    if (!outputBase.isEmpty())
        QCOMPARE(outputFile(outputBase), path);
    if (!partBase.isEmpty())
        QCOMPARE(partFile(partBase), path);
}

// Runs without a GUI application, so these tests need no display.
QTEST_GUILESS_MAIN(EncoderCommandTest)
#include "tst_encodercommand.moc"
