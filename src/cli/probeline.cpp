/*
 * Turns the way ffprobe ended into a ProbedFile, and that into one printable line. An empty
 * `rejection` is what marks a file as usable.
 */
#include "cli/probeline.h"

#include "cli/progressprinter.h"

#include <QDir>

ProbedFile readProbeOutcome(const ProbeOutcome &outcome)
{
    ProbedFile file;
    // Tested with >= 0 because 0 is a real QProcess error, FailedToStart; the exit code counts
    // only when there was no such error.
    if (outcome.processError >= 0) {
        file.rejection = QStringLiteral("ffprobe failed to run (error %1)").arg(outcome.processError);
        return file;
    }
    if (outcome.exitCode != 0) {
        file.rejection = QStringLiteral("could not read the file's information");
        return file;
    }
    // Set before the refusal is looked at, so a file rejected for a second audio track can still
    // show its duration.
    file.read = true;
    file.report = readProbeReport(outcome.output);
    switch (file.report.refusal) {
    case ProbeRefusal::None:
        break;
    case ProbeRefusal::SeveralAudioTracks:
        file.rejection = QStringLiteral("more than one audio track");
        break;
    case ProbeRefusal::SeveralVideoTracks:
        file.rejection = QStringLiteral("more than one video track");
        break;
    }
    return file;
}

QString probeLine(const QString &path, const ProbedFile &file)
{
    QStringList parts;
    // The row's duration stays empty when ffprobe gave nothing to read.
    const QString duration = file.read ? durationText(file.report.duration) : QString();
    if (!duration.isEmpty())
        parts << duration;
    // A rejection replaces the track figures, even when the report holds them.
    if (!file.rejection.isEmpty()) {
        parts << QStringLiteral("rejected: ") + file.rejection;
    } else {
        if (file.report.video)
            parts << QStringLiteral("Video: ") + videoFiguresText(*file.report.video);
        if (file.report.audio)
            parts << QStringLiteral("Audio: ") + audioFiguresText(*file.report.audio);
    }
    QString text = printableText(QDir::toNativeSeparators(path));
    if (!parts.isEmpty())
        text += QStringLiteral(": ") + printableText(parts.join(QStringLiteral(" | ")));
    return text;
}
