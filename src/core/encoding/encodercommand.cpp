#include "core/encoding/encodercommand.h"

#include "core/encoding/loudness.h"
#include "core/system/platform.h"
#include "core/texts.h"

#include <QProcess>
#include <cmath>
#include <cstdint>

namespace {

QString number(double value) { return QString::number(value, 'g', 6); }

} // namespace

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
    const double limit = maxDimension * 9.0 * 0.0625 * maxDimension;
    int target = width;
    if (static_cast<double>(pixels) > limit)
        target = static_cast<int>(std::floor(width / std::sqrt(static_cast<double>(pixels) / limit)));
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

QString outputKey(const QString &base) { return Platform::fileNamesIgnoreCase() ? base.toCaseFolded() : base; }

QString uniqueOutputBase(const QString &base, const QSet<QString> &taken)
{
    QString candidate = base;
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
    if (hasVideo) {
        QString filter = QStringLiteral("mpdecimate=hi=512:lo=256:frac=0.3:max=30");
        const int target = targetWidth(input.width, input.height, maxPictureSide(settings.resolutionIndex));
        if (target < input.width)
            filter += QStringLiteral(",scale=%1:-2:flags=lanczos,setsar=1:1").arg(target);
        args << QStringLiteral("-vf") << filter;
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
