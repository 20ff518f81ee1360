#pragma once

#include "core/encoding/encoderun.h"
#include "core/filelist/filelist.h"
#include "core/filelist/mediafiles.h"

#include "cli/clioptions.h"
#include "cli/probeline.h"
#include "cli/progressprinter.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>

// Where the command-line program's text goes. Standard output carries the probe lines, or the printed
// commands alone when it prints them, so that it can go straight to a shell or to parallel; standard error
// the progress, the job ends and the summary.
struct CliOutput
{
    std::function<void(const QByteArray &bytes)> out;
    std::function<void(const QByteArray &bytes)> err;
    // The width of the terminal standard error shows on; 0 when none or unknown.
    std::function<int()> columns;
    bool terminal = false; // standard error is a terminal
};

// One run of the command-line program over the inputs it was given: the probe lines in the list's order, then
// the run (or the printed commands), the progress and the summary, and at the end an exit code. The list and
// the run are the caller's; this object only drives them and writes what they do.
class CliRun : public QObject
{
    Q_OBJECT

public:
    CliRun(const CliOptions &options, FileList &files, EncodeRun &run, CliOutput output,
           QObject *parent = nullptr);

    // Reports the inputs that are not there, cannot be named or are no files, and the folders left out as the
    // output folder (counted as skipped), then probes the rows and works on them. `finished` comes from the
    // event loop, never from inside this call.
    void start(const PathIntake &intake);
    // A stop key or signal (its number) acts as the window's stop button: the jobs in hand are killed and
    // their files go, and the run ends with 128 plus the number. A second stop, or one after the end, changes
    // nothing.
    void stop(int signalNumber);
    // The terminal's Ctrl+Z: the jobs in hand stop where they are and the status says so, `stopSelf` stops
    // the program until the shell continues it, and then the jobs go on. Nothing to pause after the end.
    void suspend(const std::function<void()> &stopSelf);

signals:
    // 0 when every file was encoded or left out by choice, 1 when one failed or was rejected, 128 plus the
    // signal's number after a stop. Queued, so that it can be handed to the event loop's exit.
    void finished(int exitCode);

private:
    struct Shown
    {
        qint64 start = 0;
        int permille = -1;
        std::optional<EncodePace> pace;
    };

    void writeLine(const QString &line);
    void writeErr(const QString &text);
    bool reportProbes();
    void tellQueued();
    void startWork();
    void finish();
    void onJobStarted(quint64 id, int position, int total);
    void onJobEnded(quint64 id, EncodeRun::JobEnd end);
    void onEntryChanged(int row);

    const CliOptions options;
    FileList &files;
    EncodeRun &run;
    const CliOutput output;
    ProgressPrinter printer;
    QElapsedTimer clock;
    RunCounts counts;
    int listed = 0; // every file the run was given, however it ends
    int exitCode = 0;
    bool started = false;
    bool summarized = false;
    int reported = 0; // the rows whose probe line is written
    // What each probe found, in English; the entries hold it in the window's words.
    QHash<quint64, ProbedFile> probes;
    // The jobs in hand: when each started, and what its line showed last.
    QHash<quint64, Shown> shown;
};
