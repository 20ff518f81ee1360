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

// True when a reader that takes one command a line (sh, GNU parallel without -0, xargs -L1) would cut the
// command apart: a file name with a line break or a carriage return in it. Only NUL-terminated commands can
// carry such a name.
bool splitsLines(const QByteArray &command);
// Why a file whose command splitsLines() is left out when the commands end with line breaks.
QString lineBreakRejection();
