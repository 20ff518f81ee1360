/*
 * Makes the text for a run's progress, job ends, skips and summary, and returns it for the caller
 * to write. On a terminal, start(), progress(), paused() and end() build one status line from the
 * list of jobs and pass it through rewrite(), which remembers what stands on the screen. The
 * returned pieces must therefore be written in order and none dropped, or the remembered length no
 * longer matches the terminal. Elsewhere each call gives whole lines, and a job's fixed prefix
 * tells which file they belong to.
 */
#include "cli/progressprinter.h"

#include "core/encoding/progress.h"
#include "core/texts.h"

#include <QDir>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <functional>

QString printableText(const QString &text)
{
    QString shown = text;
    for (QChar &c : shown) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char('?');
    }
    return shown;
}

namespace {

// `build` makes the line from the names; when it is too wide for `width` columns, the names are cut, each to
// an equal share of the room the rest leaves, and what is still too wide is cut at the end. One column stays
// free: a line that fills the terminal's last one wraps on some terminals, and a rewrite would then miss it.
QString fitted(const QStringList &names, const std::function<QString(const QStringList &)> &build, int width)
{
    const int room = std::max(1, width - 1);
    QString line = build(names);
    if (line.size() <= room || names.isEmpty())
        return line;
    QStringList empty;
    for (int i = 0; i < names.size(); ++i)
        empty << QString();
    // The line built with empty names shows how much the rest needs. With 80 columns the room is
    // 79; if the rest takes 39, two names get 20 each, and a name of 25 characters shows its first
    // 19 and '~'. The lower bound of 2 leaves a character beside the '~' even when there is no
    // room.
    const int share = std::max(2, (room - build(empty).size()) / static_cast<int>(names.size()));
    QStringList cut;
    // Room that a short name leaves unused is not passed on to the longer ones.
    for (const QString &name : names)
        cut << (name.size() <= share ? name : name.left(share - 1) + QLatin1Char('~'));
    line = build(cut);
    return line.size() <= room ? line : line.left(room);
}

// 456 permille gives "45.6%" with tenths and "45%" without: the whole division cuts, so 999 reads
// 99% and 100% appears only at 1000.
QString percent(int permille, bool tenths)
{
    return (tenths ? QString::number(permille / 10.0, 'f', 1) : QString::number(permille / 10)) +
           QLatin1Char('%');
}

} // namespace

ProgressPrinter::ProgressPrinter(bool terminal) : terminal(terminal) {}

void ProgressPrinter::setWidth(int columns)
{
    if (columns > 0)
        width = columns;
}

void ProgressPrinter::setQueuedSeconds(qint64 seconds) { queuedSeconds = std::max<qint64>(seconds, 0); }

// The pointer leads into the `jobs` vector, so it holds only until a job is added or removed. Null
// for a key that is not in hand.
ProgressPrinter::Job *ProgressPrinter::find(quint64 key)
{
    for (Job &job : jobs) {
        if (job.key == key)
            return &job;
    }
    return nullptr;
}

// The padding needs the old length, so the text is made before `shownLength` is updated: a line of
// 22 characters over one of 30 gets 8 spaces. No new line is added, which keeps the cursor on the
// same row for the next rewrite.
QString ProgressPrinter::rewrite(const QString &line)
{
    // The new line may be shorter than the one it replaces; spaces wipe the rest.
    const QString text =
        QLatin1Char('\r') + line + QString(std::max(0, shownLength - line.size()), QLatin1Char(' '));
    shownLength = line.size();
    shownLine = line;
    return text;
}

QString ProgressPrinter::statusLine() const
{
    if (jobs.empty())
        return QString();
    QStringList names;
    for (const Job &job : jobs)
        names << job.name;
    if (jobs.size() == 1) {
        const Job &job = jobs.front();
        return fitted(
            names,
            [&job](const QStringList &shown) {
                QString line = QStringLiteral("[%1/%2] %3").arg(job.index).arg(job.count).arg(shown.at(0));
                // Before the first report there is only the name, so that no 0.0% is shown for a
                // job that has told nothing yet.
                if (!job.reported)
                    return line;
                line += QStringLiteral(": ") + percent(job.permille, true);
                if (job.speed)
                    line += QStringLiteral(", ") + QString::number(*job.speed, 'f', 2) + QLatin1Char('x');
                if (job.left)
                    line += QStringLiteral(", ") + clockText(*job.left) + QStringLiteral(" left");
                return line;
            },
            width);
    }
    // The batch's time left: what the jobs in hand still have to encode and the files not started yet, at
    // the speed of all the jobs together. Known once every job in hand has told its pace.
    int first = jobs.front().index;
    int last = first;
    double speeds = 0;
    // Counted in seconds of media, not of waiting: a job's time left multiplied by its speed gives
    // the media it still has to encode. With 60 s left at 2x, 30 s at 1x and 90 s queued, that is
    // 120 + 30 + 90 = 240 at a joint speed of 3, so 80 s are left.
    double mediaLeft = static_cast<double>(queuedSeconds);
    bool paced = true;
    for (const Job &job : jobs) {
        first = std::min(first, job.index);
        last = std::max(last, job.index);
        // The test for a speed above 0 also guards the division below: `paced` stays true only
        // when each job added a positive speed.
        if (job.speed && job.left && *job.speed > 0) {
            speeds += *job.speed;
            mediaLeft += static_cast<double>(*job.left) * *job.speed;
        } else {
            paced = false;
        }
    }
    const int count = jobs.back().count;
    const std::optional<qint64> left =
        paced ? std::optional<qint64>(std::llround(mediaLeft / speeds)) : std::nullopt;
    return fitted(
        names,
        [&](const QStringList &shown) {
            QString line = QStringLiteral("[%1/%2]").arg(placeRange(first, last)).arg(count);
            for (size_t i = 0; i < jobs.size(); ++i) {
                const Job &job = jobs[i];
                line += (i == 0 ? QStringLiteral(" ") : QStringLiteral(" | ")) + shown.at(int(i)) +
                        QLatin1Char(' ') + percent(job.permille, false);
                if (job.speed)
                    line += QLatin1Char(' ') + QString::number(*job.speed, 'f', 1) + QLatin1Char('x');
            }
            if (left)
                line += QStringLiteral(" | ") + clockText(*left) + QStringLiteral(" left");
            return line;
        },
        width);
}

QString ProgressPrinter::start(quint64 key, int index, int count, const QString &name)
{
    Job job;
    job.key = key;
    job.index = index;
    job.count = count;
    job.name = printableText(name);
    // The index and count go in first and the name last, so a "%1" inside a file name is not taken
    // for a place to fill. The prefix keeps the full name; only the status line cuts it.
    job.prefix = QStringLiteral("[%1/%2] %3").arg(index).arg(count).arg(job.name);
    // A key that starts again is a new job under the old name.
    if (Job *known = find(key))
        *known = job;
    else
        jobs.push_back(job);
    if (terminal)
        return rewrite(statusLine());
    return job.prefix + QStringLiteral(": started\n");
}

QString ProgressPrinter::progress(quint64 key, int permille, std::optional<double> speed,
                                  std::optional<qint64> left)
{
    // A report for a job that has already ended, or never started, writes nothing.
    Job *job = find(key);
    if (!job)
        return QString();
    permille = std::clamp(permille, 0, 1000);
    if (terminal) {
        job->reported = true;
        job->permille = permille;
        job->speed = speed;
        job->left = left;
        const QString line = statusLine();
        // Small steps often round to the same text; writing nothing then spares the terminal a
        // useless rewrite.
        return line == shownLine ? QString() : rewrite(line);
    }
    QString details;
    if (speed)
        details += QStringLiteral(", ") + QString::number(*speed, 'f', 2) + QLatin1Char('x');
    if (left)
        details += QStringLiteral(", ") + clockText(*left) + QStringLiteral(" left");
    // The end has a line of its own, so a full bar is not reported as progress.
    const int tenths = permille / 100;
    // 457 permille is tenth 4 and logs "40%". A jump from 120 to 350 logs only "30%", as passed
    // tenths are not made up for, and below 100 nothing is logged because `tenthsLogged` starts at
    // 0.
    if (tenths <= job->tenthsLogged || tenths >= 10)
        return QString();
    job->tenthsLogged = tenths;
    return job->prefix + QStringLiteral(": %1%").arg(tenths * 10) + details + QLatin1Char('\n');
}

QString ProgressPrinter::paused(bool paused)
{
    if (!terminal)
        return paused ? QStringLiteral("paused\n") : QStringLiteral("resumed\n");
    const QString line = statusLine();
    // The status line is built without the mark, so going on again writes it over the paused one,
    // and the padding wipes what is left.
    if (!paused)
        return rewrite(line);
    const QString mark = QStringLiteral("paused: ");
    return rewrite((mark + line).left(width > mark.size() ? width : mark.size() + line.size()));
}

QString ProgressPrinter::end(quint64 key, FileOutcome outcome, qint64 elapsedSeconds, const QString &reason)
{
    const Job *job = find(key);
    QString line = (job ? job->prefix : QString()) + QStringLiteral(": ");
    if (outcome == FileOutcome::Encoded) {
        line += QStringLiteral("encoded in ") + clockText(elapsedSeconds);
        if (!reason.isEmpty())
            line += QStringLiteral("; warning: ") + printableText(reason);
    } else if (outcome == FileOutcome::Stopped) {
        line += QStringLiteral("stopped after ") + clockText(elapsedSeconds);
    } else {
        line += QStringLiteral("failed after ") + clockText(elapsedSeconds);
        if (!reason.isEmpty())
            line += QStringLiteral(": ") + printableText(reason);
    }
    // Erased only after the prefix was copied into `line`, since `job` points into this vector,
    // and before the status line is built again, so that the ended job is no longer in it.
    jobs.erase(std::remove_if(jobs.begin(), jobs.end(), [key](const Job &j) { return j.key == key; }),
               jobs.end());
    if (!terminal)
        return line + QLatin1Char('\n');
    // The end line takes the status line's place, and the jobs still in hand get a new one below it.
    QString text = rewrite(line) + QLatin1Char('\n');
    // The cursor is now on a fresh row, so the next rewrite has nothing to wipe; the old length
    // would only add needless spaces.
    shownLength = 0;
    shownLine.clear();
    if (!jobs.empty())
        text += rewrite(statusLine());
    return text;
}

QString ProgressPrinter::skipped(int index, int count, const QString &name, const QString &reason)
{
    // A terminal line that is still being rewritten is kept: the skip goes below it.
    QString text = terminal && shownLength > 0 ? QStringLiteral("\n") : QString();
    shownLength = 0;
    shownLine.clear();
    // Name and reason are passed in one arg() call, which fills both places at once: with separate
    // calls a "%4" in the file name would be replaced by the reason.
    text += QStringLiteral("[%1/%2] %3: skipped: %4\n")
                .arg(index)
                .arg(count)
                .arg(printableText(name), printableText(reason));
    return text;
}

QString summaryText(const RunCounts &counts, qint64 elapsedSeconds)
{
    // The total is the sum of the counters, so each file must be counted in exactly one of them: 3
    // encoded, 1 failed, 2 skipped and 1 stopped read as "of 7 files".
    const int total = counts.encoded + counts.failed + counts.rejected + counts.skipped + counts.stopped;
    const QString stopped =
        counts.stopped > 0 ? QStringLiteral(", %1 stopped").arg(counts.stopped) : QString();
    return QStringLiteral("%1 encoded, %2 failed, %3 rejected, %4 skipped%5 of %6 %7 in %8\n")
        .arg(counts.encoded)
        .arg(counts.failed)
        .arg(counts.rejected)
        .arg(counts.skipped)
        .arg(stopped)
        .arg(total)
        .arg(total == 1 ? QStringLiteral("file") : QStringLiteral("files"))
        .arg(clockText(elapsedSeconds));
}

QString skippedFoldersText(const QStringList &folders)
{
    QString text;
    for (const QString &folder : folders)
        text += QDir::toNativeSeparators(folder) + QStringLiteral(": skipped: the output folder itself\n");
    return text;
}

JobOutcome jobOutcome(EncodeRun::JobEnd end)
{
    switch (end) {
    case EncodeRun::JobEnd::Succeeded:
        return {FileOutcome::Encoded, QString()};
    case EncodeRun::JobEnd::Stopped:
        return {FileOutcome::Stopped, QString()};
    case EncodeRun::JobEnd::EncoderFailed:
        return {FileOutcome::Failed, QStringLiteral("ffmpeg failed; see the log beside the output")};
    case EncodeRun::JobEnd::OutputIncomplete:
        return {FileOutcome::Failed,
                QStringLiteral("the output is incomplete; see the log beside the output")};
    case EncodeRun::JobEnd::OutputFolderUnavailable:
        return {FileOutcome::Failed, QStringLiteral("the output folder is gone or cannot be written")};
    case EncodeRun::JobEnd::EncoderCrashed:
        return {FileOutcome::Failed,
                QStringLiteral("ffmpeg ended unexpectedly (killed or crashed); see the log")};
    case EncodeRun::JobEnd::DiskFull:
        return {FileOutcome::Failed, QStringLiteral("the output folder's disk is full")};
    case EncodeRun::JobEnd::LoudnessUnmeasured:
        return {FileOutcome::Failed,
                QStringLiteral("the sound's loudness could not be measured; see the log beside the output")};
    case EncodeRun::JobEnd::OutputInUse:
        return {FileOutcome::Failed, QStringLiteral("another copy of the program is writing this output")};
    // Leaves the switch for the general answer below, which also serves a value that has no case
    // here.
    case EncodeRun::JobEnd::ProcessError:
        break;
    }
    return {FileOutcome::Failed, QStringLiteral("ffmpeg could not be run")};
}

QString jobNoteText(const JobNotes &notes)
{
    // The notes do not exclude one another, so several can be joined into one text.
    QStringList remarks;
    if (notes.outputShorter)
        remarks << QStringLiteral("the output is shorter than the input");
    if (notes.colourNotMapped)
        remarks << QStringLiteral("the HDR colours were kept as they are: this ffmpeg has no zscale filter");
    if (notes.loudnessSilent)
        remarks << QStringLiteral("the sound is silent or nearly so: encoded without evening its loudness");
    if (notes.loudnessLimited)
        remarks << QStringLiteral("the loudness could not be evened with one gain within the peak ceiling: "
                                  "loudnorm limited it");
    return remarks.join(QStringLiteral("; "));
}
