#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The text as one word of a POSIX shell, in UTF-8: always inside single quotes, where nothing is special but
// the quote itself, which is written as '\''. No expansion of any kind can happen inside, whatever the text.
QByteArray shellQuoted(const QString &text);

// One POSIX sh command that does what the program does for one file: writes `logHead` (exact bytes) as the
// log's start, runs ffmpeg with `arguments` reading nothing from standard input and appending its standard
// error to the log, and when ffmpeg succeeds moves `partPath` (the output ffmpeg was told to write) to
// `finalPath`. When ffmpeg fails, or the shell running the command is interrupted or terminated, the part is
// removed and the command fails; an earlier file at `finalPath` is then left as it was. A stop does not wait
// for ffmpeg to wind down: it is killed at once, so that the clean-up is done before a supervisor such as GNU
// parallel follows its TERM with a KILL. With `idle`, ffmpeg
// runs at the lowest scheduling priority, as the window's idle option has it. The command does not end with a
// new line.
QByteArray jobShellCommand(const QByteArray &logHead, const QString &logPath, const QString &ffmpegPath,
                           const QStringList &arguments, const QString &partPath, const QString &finalPath,
                           bool idle = false);

// What comes first when the sound is normalised: the measure pass (its log head and its arguments) and the
// sound filter the encode then takes, with "%1" to "%5" standing for the five values measured, in the order
// input_i, input_tp, input_lra, input_thresh, target_offset (loudnessFilterTemplate()).
struct ShellLoudness
{
    QByteArray logHead;
    QStringList arguments;
    QString filterTemplate;
    int filterAt = 0; // where "-filter:a" and the filter go among the encode's arguments
};

// jobShellCommand() for a job whose sound is normalised: ffmpeg first runs the measure pass with its output
// going to the log, the five values are taken from the last report in the log with sed, and the encode, with
// `arguments` as it is without a sound filter, gets "-filter:a" and the filter at `filterAt`. A silent file
// (input_i of -inf or below -70) is encoded without the filter. When the pass fails or its report cannot be
// read, nothing is encoded, no part is left and the command fails. The log holds the pass's head and output,
// a line with the measured values, then the encode's head and output, as the program's own log does.
QByteArray loudnessJobShellCommand(const ShellLoudness &loudness, const QString &logPath,
                                   const QString &ffmpegPath, const QStringList &arguments,
                                   const QString &partPath, const QString &finalPath, bool idle = false);

// True when a reader that takes one command a line (sh, GNU parallel without -0, xargs -L1) would cut the
// command apart: a file name with a line break or a carriage return in it. Only NUL-terminated commands can
// carry such a name.
bool splitsLines(const QByteArray &command);
// Why a file whose command splitsLines() is left out when the commands end with line breaks.
QString lineBreakRejection();
