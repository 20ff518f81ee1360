#include "core/filelist/probereport.h"

#include "core/clocktext.h"
#include "core/texts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <algorithm>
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

// A stream's data rate in kilobytes a second; -1 when neither the stream nor the container tells it.
int dataRate(const QJsonObject &stream, const QJsonObject &format, int streamCount)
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
        return -1;
    // bits per second to kilobytes per second; an unreadable or oversized rate counts as 0
    return rate.toString().toInt(nullptr, 10) / 8192;
}

QString dataRateText(int rate)
{
    return (rate < 0 ? QStringLiteral("?") : QString::number(rate)) + QStringLiteral(" KBs");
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

bool knownRate(double rate) { return std::isfinite(rate) && rate > 0; }

double frameRate(const QJsonObject &stream)
{
    // Frames counted over the stream's own duration where the container gives both; Matroska and WebM give
    // neither, so then the rate the stream declares.
    const double frames = stream.value(QLatin1String("nb_frames")).toString().toInt(nullptr, 10);
    const double duration = stream.value(QLatin1String("duration")).toString().toDouble();
    double rate = frames != 0 && duration != 0 ? frames / duration : 0;
    if (!knownRate(rate))
        rate = fractionRate(stream.value(QLatin1String("avg_frame_rate")));
    if (!knownRate(rate))
        rate = fractionRate(stream.value(QLatin1String("r_frame_rate")));
    return knownRate(rate) ? rate : 0;
}

// "16:15"; "0:1", "N/A", anything unreadable or missing: square.
void readAspect(const QJsonValue &value, PictureShape &shape)
{
    const QStringList parts = value.toString().split(QLatin1Char(':'));
    bool numeratorOk = false, denominatorOk = false;
    const int numerator = parts.value(0).toInt(&numeratorOk, 10);
    const int denominator = parts.value(1).toInt(&denominatorOk, 10);
    if (parts.size() != 2 || !numeratorOk || !denominatorOk || numerator <= 0 || denominator <= 0)
        return;
    shape.sarNumerator = numerator;
    shape.sarDenominator = denominator;
}

// The quarter turn nearest the angle, as ffmpeg's automatic rotation takes it: only within a degree of one;
// any other angle is left alone.
int quarterTurn(double degrees)
{
    if (!std::isfinite(degrees))
        return 0;
    const double turned = degrees - 360.0 * std::floor(degrees / 360.0);
    for (int quarter = 0; quarter <= 360; quarter += 90) {
        if (std::fabs(turned - quarter) < 1.0)
            return quarter % 360;
    }
    return 0;
}

// The display matrix's rotation, or the "rotate" tag older muxers and ffprobes give.
int rotation(const QJsonObject &stream)
{
    const QJsonArray sideData = stream.value(QLatin1String("side_data_list")).toArray();
    for (const QJsonValue &value : sideData) {
        const QJsonObject data = value.toObject();
        const QJsonValue angle = data.value(QLatin1String("rotation"));
        if (data.value(QLatin1String("side_data_type")).toString() == QLatin1String("Display Matrix") &&
            angle.isDouble())
            return quarterTurn(angle.toDouble());
    }
    const QJsonValue tag = stream.value(QLatin1String("tags")).toObject().value(QLatin1String("rotate"));
    bool ok = false;
    const double angle = tag.toString().toDouble(&ok);
    return ok ? quarterTurn(angle) : 0;
}

ColourTransfer transfer(const QJsonObject &stream)
{
    const QString name = stream.value(QLatin1String("color_transfer")).toString();
    if (name == QLatin1String("arib-std-b67"))
        return ColourTransfer::Hlg;
    if (name == QLatin1String("smpte2084"))
        return ColourTransfer::Pq;
    return ColourTransfer::Standard;
}

bool interlaced(const QJsonObject &stream)
{
    const QString order = stream.value(QLatin1String("field_order")).toString();
    return order == QLatin1String("tt") || order == QLatin1String("bb") || order == QLatin1String("tb") ||
           order == QLatin1String("bt");
}

VideoFacts videoFacts(const QJsonObject &stream, const QJsonObject &format, int streamCount)
{
    VideoFacts video;
    video.index = stream.value(QLatin1String("index")).toInt(-1);
    video.codec = stream.value(QLatin1String("codec_name")).toString();
    video.profile = stream.value(QLatin1String("profile")).toString();
    video.shape.width = stream.value(QLatin1String("width")).toInt();
    video.shape.height = stream.value(QLatin1String("height")).toInt();
    readAspect(stream.value(QLatin1String("sample_aspect_ratio")), video.shape);
    video.shape.rotation = rotation(stream);
    video.interlaced = interlaced(stream);
    video.transfer = transfer(stream);
    video.frameRate = frameRate(stream);
    video.dataRate = dataRate(stream, format, streamCount);
    video.container = format.value(QLatin1String("format_name")).toString();
    bool streamKnown = false;
    bool fileKnown = false;
    const double streamStart = stream.value(QLatin1String("start_time")).toString().toDouble(&streamKnown);
    const double fileStart = format.value(QLatin1String("start_time")).toString().toDouble(&fileKnown);
    if (streamKnown && fileKnown && streamStart > fileStart)
        video.delay = streamStart - fileStart;
    return video;
}

AudioFacts audioFacts(const QJsonObject &stream, const QJsonObject &format, int streamCount)
{
    AudioFacts audio;
    audio.index = stream.value(QLatin1String("index")).toInt(-1);
    audio.codec = stream.value(QLatin1String("codec_name")).toString();
    audio.profile = stream.value(QLatin1String("profile")).toString();
    audio.channels = stream.value(QLatin1String("channels")).toInt();
    audio.sampleRate = stream.value(QLatin1String("sample_rate")).toString();
    audio.dataRate = dataRate(stream, format, streamCount);
    return audio;
}

// The stored width in square pixels, rounded as ffmpeg rounds it; wide arithmetic, so that no ratio a file
// gives can overflow it.
int squaredWidth(const PictureShape &shape)
{
    if (shape.squarePixels())
        return shape.width;
    const double wide =
        std::round(static_cast<double>(shape.width) * shape.sarNumerator / shape.sarDenominator);
    return static_cast<int>(std::min(wide, static_cast<double>(std::numeric_limits<int>::max())));
}

QString codecAndProfile(const QString &codec, const QString &profile)
{
    return codec.toUpper() + QLatin1Char(' ') + profile;
}

// A refused file keeps its duration and nothing of its streams.
ProbeReport refused(ProbeReport report, ProbeRefusal refusal)
{
    report.video.reset();
    report.audio.reset();
    report.cover = false;
    report.refusal = refusal;
    return report;
}

} // namespace

ProbeReport readProbeReport(const QByteArray &output)
{
    ProbeReport report;
    const QJsonObject root = QJsonDocument::fromJson(output).object();
    const QJsonObject format = root.value(QLatin1String("format")).toObject();
    report.duration = wholeSeconds(format.value(QLatin1String("duration")).toString().toDouble());

    const QJsonArray streams = root.value(QLatin1String("streams")).toArray();
    for (const QJsonValue &value : streams) {
        const QJsonObject stream = value.toObject();
        const QString type = stream.value(QLatin1String("codec_type")).toString();
        if (type == QLatin1String("audio")) {
            if (report.audio)
                return refused(report, ProbeRefusal::SeveralAudioTracks);
            report.audio = audioFacts(stream, format, streams.size());
        } else if (type == QLatin1String("video")) {
            // A cover picture, in whatever container, is the file's artwork, not its picture.
            const QJsonObject disposition = stream.value(QLatin1String("disposition")).toObject();
            if (disposition.value(QLatin1String("attached_pic")).toInt() == 1) {
                report.cover = true;
                continue;
            }
            if (report.video)
                return refused(report, ProbeRefusal::SeveralVideoTracks);
            report.video = videoFacts(stream, format, streams.size());
        }
    }
    return report;
}

int PictureShape::shownWidth() const { return sideways() ? height : squaredWidth(*this); }
int PictureShape::shownHeight() const { return sideways() ? squaredWidth(*this) : height; }

QString videoFiguresText(const VideoFacts &video)
{
    const QString rate = video.frameRate > 0
                             ? QString::number(video.frameRate, 'f', 2) + QStringLiteral(" FPS")
                             : QStringLiteral("? FPS");
    // Runs of spaces, such as the one before a missing profile, as a label shows them: one space.
    return (codecAndProfile(video.codec, video.profile) + QStringLiteral(" / ") +
            QString::number(video.shape.shownWidth()) + QLatin1Char('x') +
            QString::number(video.shape.shownHeight()) + QStringLiteral(" / ") + rate +
            QStringLiteral(" / ") + dataRateText(video.dataRate))
        .simplified();
}

QString audioFiguresText(const AudioFacts &audio)
{
    return (codecAndProfile(audio.codec, audio.profile) + QStringLiteral(" / ") +
            QString::number(audio.channels) + QStringLiteral(" CH / ") + audio.sampleRate +
            QStringLiteral(" Hz / ") + dataRateText(audio.dataRate))
        .simplified();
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

QString probeRefusalMessage(ProbeRefusal refusal)
{
    switch (refusal) {
    case ProbeRefusal::None:
        break;
    case ProbeRefusal::SeveralAudioTracks:
        return Texts::multipleAudio();
    case ProbeRefusal::SeveralVideoTracks:
        return Texts::multipleVideo();
    }
    return QString();
}
