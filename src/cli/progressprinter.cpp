#include "cli/progressprinter.h"

#include "core/texts.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

QString printableText(const QString &text)
{
    QString shown = text;
    for (QChar &c : shown) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char('?');
    }
    return shown;
}

QString elapsedText(qint64 seconds)
{
    seconds = std::max<qint64>(seconds, 0);
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

ProgressPrinter::ProgressPrinter(bool terminal) : terminal(terminal) {}

QString ProgressPrinter::rewrite(const QString &line)
{
    // The new line may be shorter than the one it replaces; spaces wipe the rest.
    const QString text =
        QLatin1Char('\r') + line + QString(std::max(0, shownLength - line.size()), QLatin1Char(' '));
    shownLength = line.size();
    shownLine = line;
    return text;
}

QString ProgressPrinter::start(int index, int count, const QString &name)
{
    prefix = QStringLiteral("[%1/%2] %3").arg(index).arg(count).arg(printableText(name));
    tenthsLogged = 0;
    if (terminal)
        return rewrite(prefix);
    return prefix + QStringLiteral(": started\n");
}

QString ProgressPrinter::progress(int permille, std::optional<double> speed, std::optional<qint64> left)
{
    permille = std::clamp(permille, 0, 1000);
    QString details;
    if (speed)
        details += QStringLiteral(", ") + QString::number(*speed, 'f', 2) + QLatin1Char('x');
    if (left)
        details += QStringLiteral(", ") + elapsedText(*left) + QStringLiteral(" left");

    if (terminal) {
        const QString line = prefix + QStringLiteral(": ") + QString::number(permille / 10.0, 'f', 1) +
                             QLatin1Char('%') + details;
        return line == shownLine ? QString() : rewrite(line);
    }
    // The end has a line of its own, so a full bar is not reported as progress.
    const int tenths = permille / 100;
    if (tenths <= tenthsLogged || tenths >= 10)
        return QString();
    tenthsLogged = tenths;
    return prefix + QStringLiteral(": %1%").arg(tenths * 10) + details + QLatin1Char('\n');
}

QString ProgressPrinter::end(FileOutcome outcome, qint64 elapsedSeconds, const QString &reason)
{
    QString line = prefix + QStringLiteral(": ");
    if (outcome == FileOutcome::Encoded) {
        line += QStringLiteral("encoded in ") + elapsedText(elapsedSeconds);
        if (!reason.isEmpty())
            line += QStringLiteral("; warning: ") + printableText(reason);
    } else if (outcome == FileOutcome::Stopped) {
        line += QStringLiteral("stopped after ") + elapsedText(elapsedSeconds);
    } else {
        line += QStringLiteral("failed after ") + elapsedText(elapsedSeconds);
        if (!reason.isEmpty())
            line += QStringLiteral(": ") + printableText(reason);
    }
    if (!terminal)
        return line + QLatin1Char('\n');
    const QString text = rewrite(line) + QLatin1Char('\n');
    shownLength = 0;
    shownLine.clear();
    return text;
}

QString ProgressPrinter::skipped(int index, int count, const QString &name, const QString &reason)
{
    // A terminal line that is still being rewritten is kept: the skip goes below it.
    QString text = terminal && shownLength > 0 ? QStringLiteral("\n") : QString();
    shownLength = 0;
    shownLine.clear();
    text += QStringLiteral("[%1/%2] %3: skipped: %4\n")
                .arg(index)
                .arg(count)
                .arg(printableText(name), printableText(reason));
    return text;
}

QString summaryText(const RunCounts &counts, qint64 elapsedSeconds)
{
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
        .arg(elapsedText(elapsedSeconds));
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
    case EncodeRun::JobEnd::ProcessError:
        break;
    }
    return {FileOutcome::Failed, QStringLiteral("ffmpeg could not be run")};
}

QString jobNoteText(const QString &note)
{
    if (note == Texts::shorterOutput())
        return QStringLiteral("the output is shorter than the input");
    return note;
}
