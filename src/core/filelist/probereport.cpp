#include "core/filelist/probereport.h"

#include "core/clocktext.h"
#include "core/texts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <cmath>
#include <limits>

namespace {

// Seconds as an int without undefined conversions: not-a-number and infinities read as 0, huge values
// stop at the ends of the int range.
int wholeSeconds(double seconds)
{
    if (!std::isfinite(seconds))
        return 0;
    const double t = std::trunc(seconds);
    if (t >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (t <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(t);
}

// What ffprobe writes, or leaves out, when it does not know a figure.
bool isMissing(const QJsonValue &value)
{
    return value.isUndefined() || value.isNull() || value.toString() == QLatin1String("N/A") ||
           (value.isString() && value.toString().isEmpty());
}

QString dataRateText(const QJsonObject &stream, const QJsonObject &format, int streamCount)
{
    QJsonValue rate = stream.value(QLatin1String("bit_rate"));
    // Matroska keeps no rate per stream; its muxers write one in the stream's statistics tags.
    const QJsonObject tags = stream.value(QLatin1String("tags")).toObject();
    if (isMissing(rate))
        rate = tags.value(QLatin1String("BPS"));
    if (isMissing(rate))
        rate = tags.value(QLatin1String("BPS-eng"));
    // The container's rate is the stream's own only when there is no other stream to share it.
    if (isMissing(rate) && streamCount == 1)
        rate = format.value(QLatin1String("bit_rate"));
    if (isMissing(rate))
        return QStringLiteral("? KBs");
    // bits per second to kilobytes per second; an unreadable or oversized rate counts as 0
    return QString::number(rate.toString().toInt(nullptr, 10) / 8192) + QStringLiteral(" KBs");
}

QString codecAndProfile(const QJsonObject &stream)
{
    return stream.value(QLatin1String("codec_name")).toString().toUpper() + QLatin1Char(' ') +
           stream.value(QLatin1String("profile")).toString();
}

// A rate as ffprobe writes it, "30000/1001"; 0 for "0/0", a zero denominator or anything unreadable.
double fractionRate(const QJsonValue &value)
{
    const QStringList parts = value.toString().split(QLatin1Char('/'));
    bool numeratorOk = false, denominatorOk = false;
    const qint64 numerator = parts.value(0).toLongLong(&numeratorOk, 10);
    const qint64 denominator = parts.value(1).toLongLong(&denominatorOk, 10);
    if (parts.size() != 2 || !numeratorOk || !denominatorOk || denominator == 0)
        return 0;
    return static_cast<double>(numerator) / static_cast<double>(denominator);
}

QString frameRateText(const QJsonObject &stream)
{
    const auto known = [](double rate) {
        return std::isfinite(rate) && rate > 0;
    };
    // Frames counted over the stream's own duration where the container gives both; Matroska and WebM give
    // neither, so then the rate the stream declares.
    const double frames = stream.value(QLatin1String("nb_frames")).toString().toInt(nullptr, 10);
    const double duration = stream.value(QLatin1String("duration")).toString().toDouble();
    double rate = frames != 0 && duration != 0 ? frames / duration : 0;
    // A cover picture has no rate: what ffprobe gives as its r_frame_rate is the container's time base.
    const QJsonObject disposition = stream.value(QLatin1String("disposition")).toObject();
    if (disposition.value(QLatin1String("attached_pic")).toInt() != 1) {
        if (!known(rate))
            rate = fractionRate(stream.value(QLatin1String("avg_frame_rate")));
        if (!known(rate))
            rate = fractionRate(stream.value(QLatin1String("r_frame_rate")));
    }
    if (!known(rate))
        return QStringLiteral("? FPS");
    return QString::number(rate, 'f', 2) + QStringLiteral(" FPS");
}

} // namespace

ProbeReport readProbeReport(const QByteArray &output, const QString &path)
{
    ProbeReport report;
    const QJsonObject root = QJsonDocument::fromJson(output).object();
    const QJsonObject format = root.value(QLatin1String("format")).toObject();
    report.duration = wholeSeconds(format.value(QLatin1String("duration")).toString().toDouble());

    QJsonObject audio, video;
    bool haveAudio = false, haveVideo = false;
    const QJsonArray streams = root.value(QLatin1String("streams")).toArray();
    for (const QJsonValue &value : streams) {
        const QJsonObject stream = value.toObject();
        const QString type = stream.value(QLatin1String("codec_type")).toString();
        if (type == QLatin1String("audio")) {
            if (haveAudio) {
                report.error = Texts::multipleAudio();
                return report;
            }
            audio = stream;
            haveAudio = true;
        } else if (type == QLatin1String("video")) {
            // An MP3's only "video" is its cover picture; an upper-case ending is not recognised as MP3.
            if (path.endsWith(QLatin1String("mp3")))
                continue;
            if (haveVideo) {
                report.error = Texts::multipleVideo();
                return report;
            }
            video = stream;
            haveVideo = true;
        }
    }

    if (haveVideo) {
        report.width = video.value(QLatin1String("width")).toInt();
        report.height = video.value(QLatin1String("height")).toInt();
        report.infoLines << QStringLiteral("<div style='color:#888'><b>Video:</b> ") +
                                codecAndProfile(video) + QStringLiteral(" / ") +
                                QString::number(report.width) + QLatin1Char('x') +
                                QString::number(report.height) + QStringLiteral(" / ") +
                                frameRateText(video) + QStringLiteral(" / ") +
                                dataRateText(video, format, streams.size()) + QStringLiteral("</div>");
    }
    report.hasAudio = haveAudio;
    if (haveAudio) {
        report.infoLines << QStringLiteral("<div style='color:#888'><b>Audio:</b> ") +
                                codecAndProfile(audio) + QStringLiteral(" / ") +
                                QString::number(audio.value(QLatin1String("channels")).toInt()) +
                                QStringLiteral(" CH / ") +
                                audio.value(QLatin1String("sample_rate")).toString() +
                                QStringLiteral(" Hz / ") + dataRateText(audio, format, streams.size()) +
                                QStringLiteral("</div>");
    }
    return report;
}

QString durationText(int seconds)
{
    // A duration beyond an int is read as the largest one, which is no length a file has.
    if (seconds < 0 || seconds == std::numeric_limits<int>::max())
        return QString();
    return clockText(seconds);
}

QString probeProcessErrorMessage(int processError)
{
    // A number says nothing to a user whose ffprobe is simply not installed.
    if (processError == QProcess::FailedToStart)
        return Texts::toolNotFound().arg(QStringLiteral("ffprobe"));
    return Texts::probeProcessError().arg(processError);
}
