#pragma once

#include "core/settings/encodesettings.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

struct EncodeInput;

// What ffmpeg's loudnorm measured over a file's sound, as its first pass prints it: integrated loudness
// (LUFS), true peak (dBTP), loudness range (LU), the gate's threshold (LUFS) and the offset its second pass
// starts from (LU).
struct LoudnessMeasure
{
    double inputI = 0;
    double inputTp = 0;
    double inputLra = 0;
    double inputThresh = 0;
    double targetOffset = 0;
};

struct LoudnessReading
{
    enum class Kind
    {
        Measured,   // `measure` holds five numbers to encode with
        Silent,     // nothing loud enough to measure: the file is encoded without the filter
        Unreadable, // no whole report: the pass failed or printed something else
    };
    Kind kind = Kind::Unreadable;
    LoudnessMeasure measure;
};

// Below this integrated loudness a file counts as silent: there is nothing to bring up, and a gain computed
// from it would only raise the noise.
constexpr double silentBelowLufs = -70.0;

// Reads the JSON that loudnorm prints at the end of the measure pass, from the pass's standard error (or its
// tail: the report is the last thing written). The last report counts. An integrated loudness of -inf or
// below silentBelowLufs reads as silent, whatever the other values; otherwise all five must be finite
// numbers.
LoudnessReading readLoudnessReport(const QByteArray &output);

// ffmpeg's arguments for the measure pass: the sound alone, in the output's channel layout, through loudnorm
// to nowhere. A test-mode job measures the minute it encodes.
QStringList loudnessMeasureArguments(const EncodeInput &input, const EncodeSettings &settings);

// The encode's sound filter for a file that was measured: one constant gain to the target, peaks kept below
// the ceiling.
QString loudnessFilter(const EncodeSettings &settings, const LoudnessMeasure &measure);

// The same with "%1" to "%5" standing for the measured input_i, input_tp, input_lra, input_thresh and
// target_offset, for a command that fills them in itself.
QString loudnessFilterTemplate(const EncodeSettings &settings);

// The log's lines on what the measure pass found, ended by CR LF like the log's head.
QByteArray loudnessLogLines(const LoudnessReading &reading);

// The row's bar, in thousandths, for a job whose sound is measured first: the measure pass, many times
// faster than the encode, fills the first tenth and the encode the rest. `value` is that pass's own share
// in thousandths, brought into 0..1000.
int measuredJobProgress(bool measuring, int value);

// Follows the encode's standard error for loudnorm's summary, which says whether it kept one constant gain
// ("Normalization Type: Linear") or had to fall back to its dynamic mode: a gain that would have pushed the
// peaks over the ceiling, or a loudness range too wide for the target.
class LoudnormSummary
{
public:
    void feed(const QByteArray &chunk);
    bool gainLimited() const { return dynamic; }

private:
    QByteArray tail; // the end of the last chunk, where the words may have been cut
    bool dynamic = false;
};
