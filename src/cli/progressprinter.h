#pragma once

#include "core/encoding/encoderun.h"

#include <QByteArray>
#include <QString>
#include <optional>

// The text without control characters (a new line, a carriage return, an escape ...), each shown as '?', so
// that a file name cannot break a line or steer the terminal.
QString printableText(const QString &text);

// hh:mm:ss, with as many hour digits as it takes; negative counts read as 0.
QString elapsedText(qint64 seconds);

enum class FileOutcome
{
    Encoded,
    Failed,
    Stopped, // killed by a stop (Ctrl-C, SIGTERM): neither done nor at fault
};

// How a job's end reads in the program's output: what became of the file and, when it failed, why, in
// English.
struct JobOutcome
{
    FileOutcome outcome;
    QString reason;
};
JobOutcome jobOutcome(EncodeRun::JobEnd end);
// A remark the run left on an encoded file's entry (in the window's words), in English.
QString jobNoteText(const QString &note);

struct RunCounts
{
    int encoded = 0;
    int failed = 0;
    int rejected = 0; // the probe found the file unusable
    int skipped = 0;  // left out by choice, such as --skip-existing
    int stopped = 0;  // killed or never started because the run was stopped
};

// What the program writes on standard error about the file being encoded; it only makes text, the caller
// writes it. On a terminal each file has one line that rewrites itself; elsewhere (a log, a pipe) each file
// gets a line when it starts, one at each further tenth reached and one when it ends.
class ProgressPrinter
{
public:
    explicit ProgressPrinter(bool terminal);

    // File number `index` (from 1) of `count` begins.
    QString start(int index, int count, const QString &name);
    // A progress report: `permille` 0 to 1000, `speed` and `secondsLeft` when known. Empty when there is
    // nothing new to write.
    QString progress(int permille, std::optional<double> speed, std::optional<qint64> secondsLeft);
    // The file that started last has ended; `reason` says why it failed, or warns about a file that was
    // encoded.
    QString end(FileOutcome outcome, qint64 elapsedSeconds, const QString &reason = QString());
    // A file that is not encoded at all, with why, on a line of its own.
    QString skipped(int index, int count, const QString &name, const QString &reason);

private:
    QString rewrite(const QString &line);

    const bool terminal;
    QString prefix;       // "[index/count] name"
    int shownLength = 0;  // of the terminal line as it stands
    QString shownLine;    // the terminal line as it stands
    int tenthsLogged = 0; // progress lines written for this file, in tenths
};

// The last line of a run: how many files went which way, of how many, and how long it took. Stopped files
// are named only when there are some.
QString summaryText(const RunCounts &counts, qint64 elapsedSeconds);
