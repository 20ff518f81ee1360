/*
 * Builds the ffmpeg arguments for a loudness measuring pass and the filter text for the encode
 * that follows, and reads what ffmpeg prints in both. The measure pass's output goes through
 * readLoudnessReport(), and the five numbers it yields are put into the encode's filter by
 * loudnessFilter(). Both passes take their target, mono mix and dual-mono option from the same
 * helpers, since the numbers only hold for the sound and target they were measured with.
 * LoudnormSummary alone keeps state, from one chunk of output to the next.
 */
#include "core/encoding/loudness.h"

#include "core/encoding/encodercommand.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace {

// Six significant digits keep loudnorm's two decimals up to 9999.99 and drop trailing zeros:
// -23.45 stays "-23.45", -14.00 becomes "-14".
QString number(double value) { return QString::number(value, 'g', 6); }

// The ceiling and the range the target comes with; the integrated loudness is the user's.
const char *const truePeakCeiling = "-1.5";
const char *const loudnessRange = "11";

QString loudnormTarget(const EncodeSettings &settings)
{
    // With a target of -16 this gives "loudnorm=I=-16:TP=-1.5:LRA=11"; callers append further
    // options with a leading colon.
    return QStringLiteral("loudnorm=I=%1:TP=%2:LRA=%3")
        .arg(settings.lufs)
        .arg(QLatin1String(truePeakCeiling), QLatin1String(loudnessRange));
}

// ffmpeg's -ac mixes down after the sound filter, so loudnorm would measure and set the stereo sound and
// the mix would then change its loudness. Mixed down first, it works on what the output holds.
QString mixDown(const EncodeSettings &settings)
{
    return settings.mono ? QStringLiteral("aformat=channel_layouts=mono,") : QString();
}

// A mono output is played on two speakers: measured as such it reads 3 LU louder than plainly.
QString dualMono(const EncodeSettings &settings)
{
    return settings.mono ? QStringLiteral(":dual_mono=true") : QString();
}

// loudnorm writes its numbers as texts with two decimals, and infinities as "inf" and "-inf".
std::optional<double> reportNumber(const QJsonValue &value)
{
    // A key absent from the report gives an undefined value, which is no string and so ends here
    // too.
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString().trimmed();
    if (text == QLatin1String("-inf"))
        return -std::numeric_limits<double>::infinity();
    if (text == QLatin1String("inf") || text == QLatin1String("+inf"))
        return std::numeric_limits<double>::infinity();
    bool ok = false;
    const double number = text.toDouble(&ok);
    // A text such as "nan" may convert without an error, so the result is tested as well;
    // infinities have already returned above.
    if (!ok || !std::isfinite(number))
        return std::nullopt;
    return number;
}

} // namespace

LoudnessReading readLoudnessReport(const QByteArray &output)
{
    LoudnessReading reading;
    // Searched from the end so that the last report wins, then widened to the braces around the
    // key. The report is one flat object, so the first closing brace after the key ends it, and
    // log text on either side is left out.
    const int key = output.lastIndexOf("\"input_i\"");
    if (key < 0)
        return reading;
    const int open = output.lastIndexOf('{', key);
    const int close = output.indexOf('}', key);
    if (open < 0 || close < 0)
        return reading;
    const QJsonDocument document = QJsonDocument::fromJson(output.mid(open, close - open + 1));
    if (!document.isObject())
        return reading;
    const QJsonObject report = document.object();

    const auto integrated = reportNumber(report.value(QLatin1String("input_i")));
    if (!integrated)
        return reading;
    // Tested before the other four values are read, as these may be infinite for a silent file and
    // would make it Unreadable. Exactly -70.0 is not below the limit and goes on as a measurement.
    if (*integrated < silentBelowLufs) {
        // -inf included; the other values of a silent file are infinite or meaningless.
        reading.kind = LoudnessReading::Kind::Silent;
        reading.measure.inputI = *integrated;
        return reading;
    }
    const auto peak = reportNumber(report.value(QLatin1String("input_tp")));
    const auto range = reportNumber(report.value(QLatin1String("input_lra")));
    const auto threshold = reportNumber(report.value(QLatin1String("input_thresh")));
    const auto offset = reportNumber(report.value(QLatin1String("target_offset")));
    // The integrated value is checked again because +inf passes the silence test above. One
    // missing or infinite number leaves the whole reading Unreadable, with its measure untouched.
    for (const auto &value : {integrated, peak, range, threshold, offset}) {
        if (!value || !std::isfinite(*value))
            return reading;
    }
    reading.kind = LoudnessReading::Kind::Measured;
    reading.measure = LoudnessMeasure{*integrated, *peak, *range, *threshold, *offset};
    return reading;
}

QStringList loudnessMeasureArguments(const EncodeInput &input, const EncodeSettings &settings)
{
    QStringList args{QStringLiteral("-hide_banner"), QStringLiteral("-i"),  input.path,
                     QStringLiteral("-vn"),          QStringLiteral("-sn"), QStringLiteral("-dn")};
    if (settings.mono)
        args << QStringLiteral("-ac") << QStringLiteral("1");
    // Placed after the input, "-t" limits what is written, here to the first 60 seconds.
    if (settings.testMode)
        args << QStringLiteral("-t") << QStringLiteral("60");
    // For mono the chain reads
    // "aformat=channel_layouts=mono,loudnorm=...:print_format=json:dual_mono=true"; the JSON
    // format is what readLoudnessReport() parses.
    args << QStringLiteral("-af")
         << mixDown(settings) + loudnormTarget(settings) + QStringLiteral(":print_format=json") +
                dualMono(settings);
    args << QStringLiteral("-f") << QStringLiteral("null") << QStringLiteral("-");
    return args;
}

QString loudnessFilterTemplate(const EncodeSettings &settings)
{
    // loudnormTarget() has already filled its own %1 to %3, so the markers left in the result are
    // only the five for the measured values.
    return mixDown(settings) + loudnormTarget(settings) +
           QStringLiteral(":measured_I=%1:measured_TP=%2:measured_LRA=%3:measured_thresh=%4:offset=%5") +
           QStringLiteral(":linear=true:print_format=summary") + dualMono(settings);
}

QString loudnessFilter(const EncodeSettings &settings, const LoudnessMeasure &measure)
{
    // The order follows the template's markers, not the names; swapping two arguments would still
    // give a valid filter, with wrong numbers.
    return loudnessFilterTemplate(settings).arg(number(measure.inputI), number(measure.inputTp),
                                                number(measure.inputLra), number(measure.inputThresh),
                                                number(measure.targetOffset));
}

QByteArray loudnessLogLines(const LoudnessReading &reading)
{
    const auto line = [](const QString &text) {
        return QStringLiteral("---------------------------------------------------\r\n%1\r\n")
            .arg(text)
            .toUtf8();
    };
    // Both kinds with a number return from their case; Unreadable leaves the switch for the line
    // at the end.
    switch (reading.kind) {
    case LoudnessReading::Kind::Measured: {
        const LoudnessMeasure &m = reading.measure;
        return line(QStringLiteral("loudness measured: input_i=%1 input_tp=%2 input_lra=%3 input_thresh=%4 "
                                   "target_offset=%5")
                        .arg(number(m.inputI), number(m.inputTp), number(m.inputLra), number(m.inputThresh),
                             number(m.targetOffset)));
    }
    case LoudnessReading::Kind::Silent:
        return line(QStringLiteral("loudness measured: input_i=%1, silent: encoded without normalisation")
                        .arg(std::isinf(reading.measure.inputI) ? QStringLiteral("-inf")
                                                                : number(reading.measure.inputI)));
    case LoudnessReading::Kind::Unreadable:
        break;
    }
    return line(QStringLiteral("loudness not measured: ffmpeg gave no readable loudnorm report"));
}

int measuredJobProgress(bool measuring, int value)
{
    // The two ranges meet at 100, so the bar does not step back between passes: measuring at 500
    // shows 50, measuring at 1000 and encoding at 0 both show 100, and encoding at 500 shows 100 +
    // 450 = 550.
    constexpr int measureShare = 100;
    const int share = std::clamp(value, 0, 1000);
    return measuring ? share * measureShare / 1000 : measureShare + share * (1000 - measureShare) / 1000;
}

void LoudnormSummary::feed(const QByteArray &chunk)
{
    static const QByteArray label("Normalization Type:");
    // The kept tail goes in front so that a label or word split between two chunks is found whole.
    // A label still inside the tail is read again next time, which sets the same answer.
    QByteArray text = tail + chunk;
    int at = text.lastIndexOf(label);
    if (at >= 0) {
        int word = at + label.size();
        while (word < text.size() && (text.at(word) == ' ' || text.at(word) == '\t'))
            ++word;
        // A word cut short, such as "Lin", matches neither test and leaves the flag as it was
        // until the next chunk completes it.
        const QByteArray rest = text.mid(word);
        if (rest.startsWith("Dynamic"))
            dynamic = true;
        else if (rest.startsWith("Linear"))
            dynamic = false;
    }
    // Long enough to hold the label, its spaces and the word, should a chunk end inside them.
    tail = text.right(64);
}
