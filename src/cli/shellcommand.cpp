#include "cli/shellcommand.h"

namespace {

// Bytes pass through single quotes untouched, so the log's head arrives exactly as given, even where it is
// not valid UTF-8.
QByteArray quotedBytes(QByteArray bytes)
{
    bytes.replace('\'', QByteArrayLiteral("'\\''"));
    return '\'' + bytes + '\'';
}

} // namespace

QByteArray shellQuoted(const QString &text) { return quotedBytes(text.toUtf8()); }

QByteArray jobShellCommand(const QByteArray &logHead, const QString &logPath, const QString &ffmpegPath,
                           const QStringList &arguments, const QString &partPath, const QString &finalPath,
                           bool idle)
{
    const QByteArray part = shellQuoted(partPath);
    const QByteArray removePart = QByteArrayLiteral("rm -f -- ") + part;

    // ffmpeg runs in the background and the shell waits for it, because a shell runs its trap only once the
    // command in hand has returned and ffmpeg takes about a second to end on TERM: GNU parallel's default
    // sequence kills the shell long before that. A wait returns at the signal, so the trap kills ffmpeg at
    // once and removes the half-written output; the move is never reached. The pid is cleared first, so
    // that a shell that runs these commands one after the other never takes an earlier job's for its own.
    const QByteArray pid = QByteArrayLiteral("zorv_ffmpeg");
    const QByteArray killFfmpeg =
        "[ -z \"$" + pid + "\" ] || { kill -KILL \"$" + pid + "\"; wait \"$" + pid + "\"; } 2>/dev/null; ";
    QByteArray command = pid + "=; trap " + quotedBytes(killFfmpeg + removePart + "; exit 1") +
                         QByteArrayLiteral(" HUP INT TERM; ");
    // The head's lines are quoted arguments of printf's %s, never its format, so a % or a backslash in a file
    // name is written as it is. Its line breaks come from the format, so that the command stays on one line
    // for the tools that read one command per line (a new line inside a file name still needs -0).
    const QList<QByteArray> lines = logHead.split('\n');
    bool allEndInBreak = logHead.endsWith("\r\n");
    for (int i = 0; i + 1 < lines.size(); ++i)
        allEndInBreak = allEndInBreak && lines.at(i).endsWith('\r');
    if (allEndInBreak) {
        command += QByteArrayLiteral("printf '%s\\r\\n'");
        for (int i = 0; i + 1 < lines.size(); ++i)
            command += ' ' + quotedBytes(lines.at(i).chopped(1));
    } else {
        command += QByteArrayLiteral("printf '%s' ");
        command += quotedBytes(logHead);
    }
    command += QByteArrayLiteral(" >") + shellQuoted(logPath) + QByteArrayLiteral(" && { ");
    if (idle)
        command += QByteArrayLiteral("nice -n 19 -- ");
    command += shellQuoted(ffmpegPath);
    for (const QString &argument : arguments)
        command += ' ' + shellQuoted(argument);
    // Standard input closed: ffmpeg reads keys from it, and under parallel it would take the job list.
    command += QByteArrayLiteral(" </dev/null 2>>") + shellQuoted(logPath);
    command += " & " + pid + "=$!; wait \"$" + pid + "\"; }";
    command += QByteArrayLiteral(" && mv -f -- ") + part + ' ' + shellQuoted(finalPath);
    command += QByteArrayLiteral(" || { ") + removePart + QByteArrayLiteral("; false; }");
    return command;
}

bool splitsLines(const QByteArray &command) { return command.contains('\n') || command.contains('\r'); }

QString lineBreakRejection()
{
    return QStringLiteral("its path holds a line break or carriage return, which only -0 can print safely");
}
