#pragma once

#include "core/clocktext.h"
#include "core/encoding/encoderun.h"
#include "core/filelist/filelist.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// The text without control characters (a new line, a carriage return, an escape ...), each shown as '?', so
// that a file name cannot break a line or steer the terminal.
QString printableText(const QString &text);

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
// The remarks the run left on an encoded file's entry, in English; empty when there are none.
QString jobNoteText(const JobNotes &notes);

struct RunCounts
{
    int encoded = 0;
    int failed = 0;
    int rejected = 0; // the probe found the file unusable
    int skipped = 0;  // left out by choice, such as --skip-existing
    int stopped = 0;  // killed or never started because the run was stopped
};

// What the program writes on standard error about the files being encoded, several at once; it only makes
// text, the caller writes it. Each job is named by a key of the caller's (the entry). On a terminal one line
// rewrites itself for all the jobs in hand, cut to the terminal's width, and each job's end gets a line of
// its own above it; elsewhere (a log, a pipe) each job gets a line when it starts, one at each further tenth
// reached and one when it ends.
class ProgressPrinter
{
public:
    explicit ProgressPrinter(bool terminal);

    // The terminal's width in characters (80 until told; 0 or less: unknown, kept as it was).
    void setWidth(int columns);
    // The media seconds of the files not started yet, for the batch's time left on a terminal.
    void setQueuedSeconds(qint64 seconds);

    // File number `index` (from 1) of `count` begins as job `job`.
    QString start(quint64 job, int index, int count, const QString &name);
    // A progress report of a job: `permille` 0 to 1000, `speed` and `secondsLeft` when known. Empty when
    // there is nothing new to write.
    QString progress(quint64 job, int permille, std::optional<double> speed,
                     std::optional<qint64> secondsLeft);
    // The job has ended; `reason` says why it failed, or warns about a file that was encoded.
    QString end(quint64 job, FileOutcome outcome, qint64 elapsedSeconds, const QString &reason = QString());
    // The run was paused (the terminal's Ctrl+Z) or goes on again: on a terminal the status line says so,
    // elsewhere a line of its own.
    QString paused(bool paused);
    // A file that is not encoded at all, with why, on a line of its own.
    QString skipped(int index, int count, const QString &name, const QString &reason);

private:
    struct Job
    {
        quint64 key = 0;
        int index = 0;
        int count = 0;
        QString name;   // printable
        QString prefix; // "[index/count] name"
        bool reported = false;
        int permille = 0;
        std::optional<double> speed;
        std::optional<qint64> left;
        int tenthsLogged = 0; // progress lines written for this job, in tenths
    };
    Job *find(quint64 key);
    // The terminal line for the jobs in hand; empty with none.
    QString statusLine() const;
    QString rewrite(const QString &line);

    const bool terminal;
    int width = 80;
    qint64 queuedSeconds = 0;
    std::vector<Job> jobs; // in the order they started
    int shownLength = 0;   // of the terminal line as it stands
    QString shownLine;     // the terminal line as it stands
};

// The last line of a run: how many files went which way, of how many, and how long it took. Stopped files
// are named only when there are some.
QString summaryText(const RunCounts &counts, qint64 elapsedSeconds);
// A line for each folder left out because it is the output folder or lies in it (see expandMediaPaths()).
QString skippedFoldersText(const QStringList &folders);
