#include "cli/shellcommand.h"

#include "core/encoding/encodercommand.h"

#include <algorithm>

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

namespace {

const QByteArray pidName = QByteArrayLiteral("zorv_ffmpeg");

// The start of every job's command: the pid cleared, and a trap that kills ffmpeg and removes the part.
// ffmpeg runs in the background and the shell waits for it, because a shell runs its trap only once the
// command in hand has returned and ffmpeg takes about a second to end on TERM: GNU parallel's default
// sequence kills the shell long before that. A wait returns at the signal, so the trap kills ffmpeg at
// once and removes the half-written output; the move is never reached. The pid is cleared first, so
// that a shell that runs these commands one after the other never takes an earlier job's for its own.
QByteArray trapPrologue(const QByteArray &removePart)
{
    const QByteArray killFfmpeg = "[ -z \"$" + pidName + "\" ] || { kill -KILL \"$" + pidName +
                                  "\"; wait \"$" + pidName + "\"; } 2>/dev/null; ";
    return pidName + "=; trap " + quotedBytes(killFfmpeg + removePart + "; exit 1") +
           QByteArrayLiteral(" HUP INT TERM; ");
}

// printf writing `head` exactly. Its lines are quoted arguments of printf's %s, never its format, so a % or a
// backslash in a file name is written as it is. Its line breaks come from the format, so that the command
// stays on one line for the tools that read one command per line (a new line inside a file name still needs
// -0).
QByteArray printHead(const QByteArray &head)
{
    const QList<QByteArray> lines = head.split('\n');
    bool allEndInBreak = head.endsWith("\r\n");
    for (int i = 0; i + 1 < lines.size(); ++i)
        allEndInBreak = allEndInBreak && lines.at(i).endsWith('\r');
    QByteArray command;
    if (allEndInBreak) {
        command += QByteArrayLiteral("printf '%s\\r\\n'");
        for (int i = 0; i + 1 < lines.size(); ++i)
            command += ' ' + quotedBytes(lines.at(i).chopped(1));
    } else {
        command += QByteArrayLiteral("printf '%s' ");
        command += quotedBytes(head);
    }
    return command;
}

// ffmpeg with `words` (quoted already), its standard error appended to the log, waited for as the trap needs.
QByteArray runFfmpeg(const QByteArray &words, const QString &logPath, bool idle)
{
    QByteArray command = QByteArrayLiteral("{ ");
    if (idle)
        command += QByteArrayLiteral("nice -n 19 -- ");
    command += words;
    // Standard input closed: ffmpeg reads keys from it, and under parallel it would take the job list.
    command += QByteArrayLiteral(" </dev/null 2>>") + shellQuoted(logPath);
    command += " & " + pidName + "=$!; wait \"$" + pidName + "\"; }";
    return command;
}

QByteArray quotedList(const QStringList &arguments)
{
    QByteArray words;
    for (const QString &argument : arguments)
        words += (words.isEmpty() ? "" : " ") + shellQuoted(argument);
    return words;
}

QByteArray quotedWords(const QString &program, const QStringList &arguments)
{
    return shellQuoted(program) + (arguments.isEmpty() ? QByteArray() : ' ' + quotedList(arguments));
}

// The end of every job's command: the part takes the final name, or goes.
QByteArray moveOrRemove(const QByteArray &part, const QString &finalPath, const QByteArray &removePart)
{
    return QByteArrayLiteral(" && mv -f -- ") + part + ' ' + shellQuoted(finalPath) +
           QByteArrayLiteral(" || { ") + removePart + QByteArrayLiteral("; false; }");
}

// A sed script that prints the value of `key` in the last line of loudnorm's report that holds it, when that
// value has the form `value` (a basic regular expression); nothing otherwise.
QByteArray lastReportValue(const char *key, const char *value)
{
    const QByteArray line = QByteArrayLiteral("^[[:space:]]*\"") + key + "\" : \"";
    const QByteArray end = QByteArrayLiteral("\",\\{0,1\\}$");
    return quotedBytes("/" + line + value + end + "/h;${x;s/" + line + "\\(" + value + "\\)" + end +
                       "/\\1/p;}");
}

} // namespace

QByteArray jobShellCommand(const QByteArray &logHead, const QString &logPath, const QString &ffmpegPath,
                           const QStringList &arguments, const QString &partPath, const QString &finalPath,
                           bool idle)
{
    const QByteArray part = shellQuoted(partPath);
    const QByteArray removePart = QByteArrayLiteral("rm -f -- ") + part;
    return trapPrologue(removePart) + printHead(logHead) + QByteArrayLiteral(" >") + shellQuoted(logPath) +
           QByteArrayLiteral(" && ") + runFfmpeg(quotedWords(ffmpegPath, arguments), logPath, idle) +
           moveOrRemove(part, finalPath, removePart);
}

QByteArray loudnessJobShellCommand(const ShellLoudness &loudness, const QString &logPath,
                                   const QString &ffmpegPath, const QStringList &arguments,
                                   const QString &partPath, const QString &finalPath, bool idle)
{
    const QByteArray part = shellQuoted(partPath);
    const QByteArray removePart = QByteArrayLiteral("rm -f -- ") + part;
    const QByteArray log = shellQuoted(logPath);

    QByteArray command = trapPrologue(removePart) + printHead(loudness.logHead) + " >" + log + " && " +
                         runFfmpeg(quotedWords(ffmpegPath, loudness.arguments), logPath, idle);

    // The values as loudnorm prints them, two decimals; the integrated loudness of a silent file is -inf.
    // Only those forms are taken, so nothing else in the log can pass for a value.
    const char *const numberForm = "[-+]\\{0,1\\}[0-9][0-9]*\\.\\{0,1\\}[0-9]*";
    const char *const loudnessForm = "[-+]\\{0,1\\}[0-9inf][0-9.inf]*";
    const struct
    {
        const char *variable;
        const char *key;
        const char *form;
    } values[] = {{"zorv_i", "input_i", loudnessForm},
                  {"zorv_tp", "input_tp", numberForm},
                  {"zorv_lra", "input_lra", numberForm},
                  {"zorv_thresh", "input_thresh", numberForm},
                  {"zorv_offset", "target_offset", numberForm}};
    QByteArray allGiven;
    QByteArray filter = QByteArrayLiteral("'");
    QString rest = loudness.filterTemplate;
    for (int i = 0; i < 5; ++i) {
        command += QByteArrayLiteral(" && ") + values[i].variable + "=$(sed -n " +
                   lastReportValue(values[i].key, values[i].form) + ' ' + log + ')';
        allGiven += QByteArrayLiteral("[ -n \"$") + values[i].variable + "\" ] && ";
        // The template's pieces quoted, the values spliced in as the shell's own variables.
        const QString placeholder = QLatin1Char('%') + QString::number(i + 1);
        const int at = rest.indexOf(placeholder);
        if (at >= 0) {
            filter +=
                quotedBytes(rest.left(at).toUtf8()).mid(1).chopped(1) + "'\"$" + values[i].variable + "\"'";
            rest = rest.mid(at + placeholder.size());
        }
    }
    filter += quotedBytes(rest.toUtf8()).mid(1).chopped(1) + '\'';

    const QByteArray separator = quotedBytes(QByteArray(51, '-'));
    // Below -70 LUFS, or -inf: the same rule as the program's, on the text, since sh has no fractions.
    command +=
        QByteArrayLiteral(" && case \"$zorv_i\" in -inf|-70.*[1-9]*|-7[1-9]*|-[89][0-9]*|-[1-9][0-9][0-9]*) "
                          "set --; zorv_af=; printf '%s\\r\\n' ") +
        separator + " \"loudness measured: input_i=$zorv_i, silent: encoded without normalisation\" >>" +
        log + QByteArrayLiteral(";; *) ") + allGiven + "set -- '-filter:a' " + filter +
        " && zorv_af=\" $*\" && " + "printf '%s\\r\\n' " + separator +
        " \"loudness measured: input_i=$zorv_i input_tp=$zorv_tp input_lra=$zorv_lra "
        "input_thresh=$zorv_thresh target_offset=$zorv_offset\" >>" +
        log + QByteArrayLiteral(" || { printf '%s\\r\\n' ") + separator +
        " 'loudness not measured: ffmpeg gave no readable loudnorm report' >>" + log +
        QByteArrayLiteral("; false; };; esac");

    const int at = std::clamp(loudness.filterAt, 0, static_cast<int>(arguments.size()));
    const QStringList before = arguments.mid(0, at);
    const QStringList after = arguments.mid(at);
    // The encode's head as logHead() has it, with the filter or without it.
    const QByteArray head = logHead(before + QStringList{QString()} + after);
    const QByteArray headBefore = logHead(before).left(logHead(before).size() - logHead({}).size() + 7);
    const QByteArray headAfter = head.mid(headBefore.size() + 1);
    command += QByteArrayLiteral(" && { printf '%s%s' ") + quotedBytes(headBefore) + " \"$zorv_af\" && " +
               printHead(headAfter) + "; } >>" + log;

    command += QByteArrayLiteral(" && ") +
               runFfmpeg(quotedWords(ffmpegPath, before) + " \"$@\" " + quotedList(after), logPath, idle);
    return command + moveOrRemove(part, finalPath, removePart);
}

bool splitsLines(const QByteArray &command) { return command.contains('\n') || command.contains('\r'); }

QString lineBreakRejection()
{
    return QStringLiteral("its path holds a line break or carriage return, which only -0 can print safely");
}
