#include "cli/clirun.h"

#include "core/encoding/encodercommand.h"
#include "core/encoding/ffmpegreport.h"
#include "core/encoding/jobcount.h"
#include "core/filelist/filelist.h"
#include "core/filelist/mediafiles.h"
#include "core/tools/tools.h"

#include "cli/outputplan.h"
#include "cli/shellcommand.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

CliRun::CliRun(const CliOptions &options, FileList &files, EncodeRun &run, CliOutput output, QObject *parent)
    : QObject(parent), options(options), files(files), run(run), output(std::move(output)),
      printer(this->output.terminal)
{
    clock.start();
    connect(&run, &EncodeRun::runningChanged, this, [this](bool running) {
        if (!running && exitCode == 0)
            finish();
    });
    connect(&files, &FileList::probeReported, this,
            [this](quint64 id, int processError, int probeExit, const QByteArray &probeOutput) {
                if (this->files.find(id))
                    probes.insert(id, readProbeOutcome({processError, probeExit, probeOutput}));
            });
    connect(&run, &EncodeRun::jobStarted, this, [this](quint64 id, int position, int total, const QString &) {
        onJobStarted(id, position, total);
    });
    connect(&run, &EncodeRun::jobEnded, this, &CliRun::onJobEnded);
    connect(&files, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &index) { onEntryChanged(index.row()); });
    connect(&files, &FileList::probeEnded, this, [this] {
        // A stop during the probes has ended the program's work: nothing starts after it.
        if (!started && !summarized && reportProbes()) {
            started = true;
            startWork();
        }
    });
}

void CliRun::writeLine(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    // Printed commands own standard output.
    if (options.printCommands)
        output.err(bytes);
    else
        output.out(bytes);
}

void CliRun::writeErr(const QString &text)
{
    if (!text.isEmpty())
        output.err(text.toUtf8());
}

void CliRun::start(const PathIntake &intake)
{
    const QStringList &skipped = intake.skippedFolders;
    listed = static_cast<int>(intake.rows.size() + intake.rejected.size() + skipped.size());
    if (!skipped.isEmpty())
        output.err(skippedFoldersText(skipped).toUtf8());
    counts.skipped += static_cast<int>(skipped.size());
    for (const PathIntake::Rejected &rejected : intake.rejected) {
        if (rejected.why != PathIntake::Rejected::Why::Missing)
            continue;
        ProbedFile absent;
        absent.rejection = QStringLiteral("not found");
        const QString &path = rejected.path;
        const QString named = path.isEmpty() ? path : QDir::cleanPath(QFileInfo(path).absoluteFilePath());
        writeLine(probeLine(named, absent));
        ++counts.rejected;
    }
    // Files that Qt can neither open nor name: told of, with their names' bytes, rather than dropped.
    for (const PathIntake::Rejected &rejected : intake.rejected) {
        if (rejected.why != PathIntake::Rejected::Why::Unnamed)
            continue;
        ProbedFile unreadable;
        unreadable.rejection = QStringLiteral("the file's name is not valid UTF-8; rename it");
        writeLine(probeLine(escapedPath(rejected.bytes), unreadable));
        ++counts.rejected;
    }
    // A device, a FIFO or a socket: its probe would read for ever, or wait for a writer that never comes.
    QStringList regular;
    for (const PathIntake::Row &row : intake.rows) {
        if (!row.notAFile) {
            regular << row.path;
            continue;
        }
        ProbedFile special;
        special.rejection = QStringLiteral("not a regular file (a device, a FIFO or a socket)");
        writeLine(probeLine(row.path, special));
        ++counts.rejected;
    }
    files.append(regular);
    if (!started && reportProbes()) {
        started = true;
        startWork();
    }
}

void CliRun::stop(int signalNumber)
{
    if (exitCode != 0 || summarized)
        return;
    exitCode = 128 + signalNumber;
    run.stop();
    finish();
}

void CliRun::suspend(const std::function<void()> &stopSelf)
{
    const bool pausing = run.isRunning() && !run.isPaused();
    if (pausing) {
        run.setPaused(true);
        writeErr(printer.paused(true));
    }
    stopSelf();
    if (pausing) {
        run.setPaused(false);
        writeErr(printer.paused(false));
    }
}

// Every file's line, in the list's order, once its probe has ended. True when every file has its line.
bool CliRun::reportProbes()
{
    while (reported < files.count() && files.at(reported).probed) {
        const FileEntry &entry = files.at(reported);
        writeLine(probeLine(entry.absolutePath, probes.value(entry.id)));
        if (entry.invalid)
            ++counts.rejected;
        ++reported;
    }
    return reported == files.count();
}

// The media seconds of the files not started yet, for the batch's time left on a terminal.
void CliRun::tellQueued()
{
    qint64 milliseconds = 0;
    for (int row = 0; row < files.count(); ++row) {
        const FileEntry &entry = files.at(row);
        if (!entry.done && !entry.invalid && !shown.contains(entry.id))
            milliseconds += targetMilliseconds(options.encode.testMode, entry.duration);
    }
    printer.setQueuedSeconds(milliseconds / 1000);
}

void CliRun::startWork()
{
    OutputPlanOptions planOptions;
    planOptions.encode = options.encode;
    planOptions.outputFolder = QDir(options.outputFolder);
    planOptions.skipExisting = options.skipExisting;
    planOptions.printCommands = options.printCommands;
    planOptions.nulTerminated = options.nulTerminated;
    planOptions.idle = options.idle;
    if (options.printCommands)
        planOptions.ffmpegPath = QFileInfo(Tools::programPath(QStringLiteral("ffmpeg"))).absoluteFilePath();
    std::vector<PlanInput> usable;
    for (int row = 0; row < files.count(); ++row) {
        const FileEntry &entry = files.at(row);
        if (entry.invalid)
            continue;
        EncodeInput input = encodeInput(entry);
        if (input.hdr() && options.printCommands)
            input.canToneMap = Tools::canToneMap(Tools::programPath(QStringLiteral("ffmpeg")));
        usable.push_back({entry.id, input});
    }
    const OutputPlan plan =
        planOutputs(usable, planOptions, [](const QString &path) { return QFileInfo::exists(path); });

    for (const PlannedFile &planned : plan.files) {
        const FileEntry *entry = files.find(planned.id);
        const QString path = entry ? entry->absolutePath : QString();
        if (planned.action == PlannedFile::Action::Skip) {
            ++counts.skipped;
            writeErr(printer.skipped(planned.position, plan.count, QFileInfo(path).fileName(),
                                     QStringLiteral("its output exists")));
            files.remove(planned.id);
        } else if (planned.action == PlannedFile::Action::Refuse) {
            // Cut in two, the rest of its line would run as a command of its own.
            ProbedFile refused;
            refused.rejection = lineBreakRejection();
            writeLine(probeLine(path, refused));
            ++counts.rejected;
        }
    }
    if (options.printCommands) {
        if (!plan.commands.isEmpty())
            output.out(plan.commands);
        finish();
        return;
    }
    run.setJobLimit(jobCountFor(options.jobs));
    run.start(QDir(options.outputFolder), options.encode, plan.kept);
    if (!run.isRunning())
        finish();
}

void CliRun::finish()
{
    if (summarized)
        return;
    summarized = true;
    // What a stop left undone, the job it killed included.
    counts.stopped = listed - counts.encoded - counts.failed - counts.rejected - counts.skipped;
    if (!options.printCommands)
        writeErr(summaryText(counts, clock.elapsed() / 1000));
    const int code = exitCode != 0 ? exitCode : counts.failed > 0 || counts.rejected > 0 ? 1 : 0;
    // Queued: when nothing was left to probe the work ends before the event loop has started, and an exit
    // asked for then would be lost, leaving the program waiting for ever.
    QMetaObject::invokeMethod(
        this, [this, code] { emit finished(code); }, Qt::QueuedConnection);
}

void CliRun::onJobStarted(quint64 id, int position, int total)
{
    shown.insert(id, Shown{clock.elapsed(), -1, std::nullopt});
    tellQueued();
    printer.setWidth(output.columns());
    const FileEntry *entry = files.find(id);
    writeErr(
        printer.start(id, position, total, entry ? QFileInfo(entry->absolutePath).fileName() : QString()));
}

void CliRun::onJobEnded(quint64 id, EncodeRun::JobEnd end)
{
    const qint64 seconds = (clock.elapsed() - shown.take(id).start) / 1000;
    JobOutcome outcome = jobOutcome(end);
    if (outcome.outcome == FileOutcome::Encoded)
        ++counts.encoded;
    else if (outcome.outcome == FileOutcome::Failed)
        ++counts.failed;
    // The window's grey line under an encoded file, such as an output shorter than its input.
    const FileEntry *entry = files.find(id);
    if (outcome.outcome == FileOutcome::Encoded && entry)
        outcome.reason = jobNoteText(entry->notes);
    writeErr(printer.end(id, outcome.outcome, seconds, outcome.reason));
}

void CliRun::onEntryChanged(int row)
{
    const FileEntry &entry = files.at(row);
    const auto job = shown.find(entry.id);
    // A job's end is reported by the run, once it knows how the job went.
    if (job == shown.end() || entry.done)
        return;
    if (entry.progress == job->permille && entry.pace == job->pace)
        return;
    job->permille = entry.progress;
    job->pace = entry.pace;
    std::optional<double> speed;
    std::optional<qint64> left;
    if (entry.pace) {
        speed = entry.pace->speed;
        left = entry.pace->secondsLeft;
    }
    printer.setWidth(output.columns());
    writeErr(printer.progress(entry.id, std::max(0, entry.progress), speed, left));
}
