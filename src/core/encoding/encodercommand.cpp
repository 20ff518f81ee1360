#include "core/encoding/encodercommand.h"

#include "core/encoding/loudness.h"
#include "core/filelist/filelist.h"
#include "core/system/platform.h"
#include "core/texts.h"

#include <QProcess>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Six significant digits without trailing zeros, and a point as decimal sign in every locale, as
// ffmpeg expects: 22.5 gives "22.5", 20.0 gives "20".
QString number(double value) { return QString::number(value, 'g', 6); }

// HLG and PQ pictures to BT.709: linear light (1.0 = 100 cd/m²), BT.709 primaries, then mobius, which keeps
// what lies within the standard range as it is and rolls off only the highlights above it. Tried on an HLG
// clip made from a test pattern whose white lies at HLG's reference white: mobius came nearest the pattern
// (20.6 dB against 16.2 for hable, which darkens the middle greys, and 17.8 for converting the transfer
// alone, which clips every highlight).
const char toneMapChain[] = "zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,"
                            "tonemap=tonemap=mobius:desat=0,zscale=t=bt709:m=bt709:r=tv,format=yuv420p";

// ffmpeg turns a rotated picture upright before the filters, so they see it at its shown size but with the
// stored pixels' shape.
QString videoFilter(const EncodeInput &input, const EncodeSettings &settings)
{
    QStringList steps;
    // Fields woven into frames comb on every movement; the deinterlacer comes first, so that the duplicate
    // frame test compares whole pictures.
    if (input.interlaced)
        steps << QStringLiteral("bwdif=mode=send_frame:parity=auto:deint=all");
    // Before the duplicate frame test, which takes 8-bit pictures only: ffmpeg would otherwise cut the 10-bit
    // HDR picture to 8 bits before the tone map and band its gradients.
    if (input.toneMapped())
        steps << QLatin1String(toneMapChain);
    steps << QStringLiteral("mpdecimate=hi=512:lo=256:frac=0.3:max=30");
    const PictureShape shape = input.shape();
    const int shownWidth = shape.shownWidth();
    const int target = targetWidth(shownWidth, shape.shownHeight(), maxPictureSide(settings.resolutionIndex));
    if (shape.squarePixels()) {
        if (target != shownWidth)
            steps << QStringLiteral("scale=%1:-2:flags=lanczos,setsar=1:1").arg(target);
    } else {
        // scale's "-2" keeps the stored pixels' proportions, not the shown ones: the height is given.
        const double height = static_cast<double>(target) * shape.shownHeight() / std::max(1, shownWidth);
        const int evenHeight = static_cast<int>(std::round(height / 2.0)) * 2;
        steps << QStringLiteral("scale=%1:%2:flags=lanczos,setsar=1:1").arg(target).arg(evenHeight);
    }
    return steps.join(QLatin1Char(','));
}

} // namespace

EncodeInput encodeInput(const FileEntry &entry)
{
    EncodeInput input{entry.absolutePath, entry.baseName};
    if (entry.video) {
        const VideoFacts &video = *entry.video;
        input.width = video.shape.width;
        input.height = video.shape.height;
        input.sarNumerator = video.shape.sarNumerator;
        input.sarDenominator = video.shape.sarDenominator;
        input.rotation = video.shape.rotation;
        input.interlaced = video.interlaced;
        input.transfer = video.transfer;
        input.videoStream = video.index;
        input.container = video.container;
        input.pictureDelay = video.delay;
    }
    input.hasAudio = entry.audio.has_value();
    if (entry.audio)
        input.audioStream = entry.audio->index;
    input.cover = entry.cover;
    return input;
}

QString outputNameBase(const QString &fileName)
{
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? fileName.left(dot) : fileName;
}

int targetWidth(int width, int height, int maxDimension)
{
    // The area is a 32-bit product in the original arithmetic; computed wide here so that no picture size
    // can overflow it.
    const auto pixels = static_cast<std::int64_t>(width) * height;
    // For 1920x1080 and a maximum of 1280 the limit is 1280 * 720 = 921600; the area is 2.25 times
    // that, so the width is divided by 1.5 and becomes 1280.
    const double limit = maxDimension * 9.0 * 0.0625 * maxDimension;
    int target = width;
    if (static_cast<double>(pixels) > limit)
        target = static_cast<int>(std::floor(width / std::sqrt(static_cast<double>(pixels) / limit)));
    // Applies to pictures within the limit too: a width of 1000 becomes 960.
    return target - target % 64;
}

QString outputName(const EncodeInput &input, const EncodeSettings &settings)
{
    QString video;
    if (input.width != 0)
        video = QStringLiteral("r%1v%2z%3")
                    .arg(settings.frameRate)
                    .arg(settings.videoQuality)
                    .arg(maxPictureSide(settings.resolutionIndex));
    const QString audio = QStringLiteral("a%1%2%3c%4")
                              .arg(settings.audioQuality)
                              .arg(settings.loudness ? QLatin1Char('n') : QLatin1Char('m'))
                              .arg(settings.loudness ? -settings.lufs : settings.volumeBoost)
                              .arg(settings.mono ? 1 : 2);
    return input.baseName + QStringLiteral(" @") + (settings.testMode ? QStringLiteral("T") : QString()) +
           video + audio;
}

QString outputBasePath(const QDir &folder, const QString &name) { return folder.absoluteFilePath(name); }

QString outputKey(const QString &base)
{
    return Platform::fileNamesIgnoreCase() ? base.toCaseFolded() : base;
}

QString uniqueOutputBase(const QString &base, const QSet<QString> &taken)
{
    QString candidate = base;
    // The plain base is tried first, so the first duplicate gets " (2)". Only `taken` is
    // consulted, not the disk.
    for (int n = 2; taken.contains(outputKey(candidate)); ++n)
        candidate = base + QStringLiteral(" (%1)").arg(n);
    return candidate;
}

QString outputFile(const QString &outputBase) { return outputBase + QStringLiteral(".mp4"); }
QString partFile(const QString &outputBase) { return outputBase + QStringLiteral(".mp4.part"); }
QString logFile(const QString &outputBase) { return outputBase + QStringLiteral(".log"); }

namespace {
QString baseEndingIn(const QString &path, const QString &ending)
{
    return path.endsWith(ending) && path.size() > ending.size() ? path.chopped(ending.size()) : QString();
}
} // namespace

QString baseOfOutput(const QString &outputPath) { return baseEndingIn(outputPath, outputFile(QString())); }

QString baseOfPart(const QString &partPath) { return baseEndingIn(partPath, partFile(QString())); }

QStringList encoderArguments(const EncodeInput &input, const EncodeSettings &settings,
                             const QString &outputBase, int videoThreads, const LoudnessMeasure *loudness)
{
    const bool hasVideo = input.width != 0;
    const double crf = hasVideo ? 30.0 - settings.videoQuality * 0.5 : 0.0;

    QStringList args{QStringLiteral("-hide_banner"), QStringLiteral("-y"), QStringLiteral("-i"), input.path};
    if (input.cover && hasVideo) {
        if (input.videoStream >= 0)
            args << QStringLiteral("-map") << QStringLiteral("0:%1").arg(input.videoStream);
        if (input.audioStream >= 0)
            args << QStringLiteral("-map") << QStringLiteral("0:%1").arg(input.audioStream);
    }
    if (hasVideo) {
        args << QStringLiteral("-vf") << videoFilter(input, settings);
        args << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-profile:v")
             << QStringLiteral("baseline") << QStringLiteral("-tune") << QStringLiteral("fastdecode")
             << QStringLiteral("-preset") << QStringLiteral("slow") << QStringLiteral("-pix_fmt")
             << QStringLiteral("yuv420p") << QStringLiteral("-vsync") << QStringLiteral("vfr")
             << QStringLiteral("-force_key_frames") << QStringLiteral("expr:gte(t,n_forced*5)");
        args << QStringLiteral("-r") << QString::number(settings.frameRate) << QStringLiteral("-crf")
             << number(crf);
        if (videoThreads > 0)
            args << QStringLiteral("-threads") << QString::number(videoThreads);
    } else {
        args << QStringLiteral("-vn");
    }
    args << QStringLiteral("-c:a") << QStringLiteral("aac") << QStringLiteral("-ar")
         << QStringLiteral("48000") << QStringLiteral("-aq") << number(settings.audioQuality / 20.0 + 0.6);
    if (settings.mono)
        args << QStringLiteral("-ac") << QStringLiteral("1");
    if (settings.loudness && loudness)
        args << QStringLiteral("-filter:a") << loudnessFilter(settings, *loudness);
    else if (!settings.loudness && settings.volumeBoost != 0)
        args << QStringLiteral("-filter:a")
             << QStringLiteral("volume=") + number(settings.volumeBoost / 100.0 + 1.0);
    if (input.toneMapped())
        args << QStringLiteral("-color_primaries") << QStringLiteral("bt709") << QStringLiteral("-color_trc")
             << QStringLiteral("bt709") << QStringLiteral("-colorspace") << QStringLiteral("bt709");
    if (settings.testMode)
        args << QStringLiteral("-ss") << QStringLiteral("0") << QStringLiteral("-t") << QStringLiteral("60");
    args << QStringLiteral("-movflags") << QStringLiteral("faststart")
         << QStringLiteral("-max_interleave_delta") << QStringLiteral("0")
         << QStringLiteral("-max_muxing_queue_size") << QStringLiteral("99999");
    args << QStringLiteral("-map_metadata") << QStringLiteral("-1") << QStringLiteral("-metadata")
         << QStringLiteral("comment=zorv1@") + number(std::floor(crf * 100.0));
    args << QStringLiteral("-f") << QStringLiteral("mp4") << partFile(outputBase);
    return args;
}

// The arguments are joined unquoted, so this line is for reading, not for running. Both lines end
// in "\r\n", which lets jobShellCommand() move the breaks into printf's format.
QByteArray logHead(const QStringList &arguments)
{
    // UTF-8 like the rest of the log, which is ffmpeg's own output, so that Persian paths survive.
    return QStringLiteral("ffmpeg ").toUtf8() + arguments.join(QLatin1Char(' ')).toUtf8() +
           QByteArrayLiteral("\r\n---------------------------------------------------\r\n");
}

QString encoderProcessErrorMessage(int processError)
{
    if (processError == QProcess::FailedToStart)
        return Texts::toolNotFound().arg(QStringLiteral("ffmpeg"));
    return Texts::encoderProcessError().arg(processError);
}
