/*
 * Turns ffprobe's JSON into what a row shows: length, picture size, ready-made HTML lines and, for
 * a file with too many streams, an error text. readProbeReport sorts the streams first and
 * describes them afterwards, so a report with an error carries no size and no lines. The small
 * helpers each read one stream object, where a missing field reads as 0 or empty text instead of
 * failing.
 */
#include "filelist/probereport.h"

#include "app/texts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTime>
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
    // Both limits are exact as doubles, so what gets past these two checks fits an int; 59.9 has
    // become 59 by now.
    if (t >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (t <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(t);
}

// ffprobe writes bit_rate as a string, hence toString before toInt. The division is between ints
// and drops the rest: 128000 / 8192 gives 15.
QString dataRateText(const QJsonObject &stream)
{
    // bits per second to kilobytes per second; an unreadable or oversized rate counts as 0
    return QString::number(stream.value(QLatin1String("bit_rate")).toString().toInt(nullptr, 10) / 8192) +
           QStringLiteral(" KBs");
}

QString codecAndProfile(const QJsonObject &stream)
{
    return stream.value(QLatin1String("codec_name")).toString().toUpper() + QLatin1Char(' ') +
           stream.value(QLatin1String("profile")).toString();
}

// The average over the whole stream. The count is held as a double so that the division keeps its
// fraction: 300 frames in 10.01 seconds print as 29.97.
double frameRate(const QJsonObject &stream)
{
    const double frames = stream.value(QLatin1String("nb_frames")).toString().toInt(nullptr, 10);
    return frames / stream.value(QLatin1String("duration")).toString().toDouble();
}

} // namespace

// Output that cannot be parsed becomes an empty object, which gives a report of zeros without an
// error; the caller has to judge the exit code itself.
ProbeReport readProbeReport(const QByteArray &output, const QString &path)
{
    ProbeReport report;
    const QJsonObject root = QJsonDocument::fromJson(output).object();
    report.duration = wholeSeconds(root.value(QLatin1String("format"))
                                       .toObject()
                                       .value(QLatin1String("duration"))
                                       .toString()
                                       .toDouble());

    QJsonObject audio, video;
    bool haveAudio = false, haveVideo = false;
    const QJsonArray streams = root.value(QLatin1String("streams")).toArray();
    for (const QJsonValue &value : streams) {
        const QJsonObject stream = value.toObject();
        const QString type = stream.value(QLatin1String("codec_type")).toString();
        if (type == QLatin1String("audio")) {
            // A second audio stream ends the reading at once; the duration is already set, so a
            // rejected file can still show its length.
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
        // Width and height are JSON numbers, unlike the rates and durations, which come as
        // strings.
        report.width = video.value(QLatin1String("width")).toInt();
        report.height = video.value(QLatin1String("height")).toInt();
        report.infoLines << QStringLiteral("<div style='color:#888'><b>Video:</b> ") +
                                codecAndProfile(video) + QStringLiteral(" / ") +
                                QString::number(report.width) + QLatin1Char('x') +
                                QString::number(report.height) + QStringLiteral(" / ") +
                                QString::number(frameRate(video), 'f', 2) + QStringLiteral(" FPS / ") +
                                dataRateText(video) + QStringLiteral("</div>");
    }
    if (haveAudio) {
        report.infoLines << QStringLiteral("<div style='color:#888'><b>Audio:</b> ") +
                                codecAndProfile(audio) + QStringLiteral(" / ") +
                                QString::number(audio.value(QLatin1String("channels")).toInt()) +
                                QStringLiteral(" CH / ") +
                                audio.value(QLatin1String("sample_rate")).toString() +
                                QStringLiteral(" Hz / ") + dataRateText(audio) + QStringLiteral("</div>");
    }
    return report;
}

QString durationText(int seconds)
{
    // QTime wraps at midnight, so 86400 would read 00:00:00; a whole day or more gives no text
    // instead. 3725 gives 01:02:05.
    if (seconds < 0 || seconds >= 24 * 60 * 60)
        return QString();
    return QTime(0, 0).addSecs(seconds).toString(QStringLiteral("hh:mm:ss"));
}

QString probeProcessErrorMessage(int processError) { return Texts::probeProcessError().arg(processError); }
