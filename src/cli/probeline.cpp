#include "cli/probeline.h"

#include "core/texts.h"
#include "cli/progressprinter.h"

#include <QDir>
#include <QRegularExpression>

ProbedFile readProbeOutcome(const ProbeOutcome &outcome, const QString &path)
{
    ProbedFile file;
    if (outcome.processError >= 0) {
        file.rejection = QStringLiteral("ffprobe failed to run (error %1)").arg(outcome.processError);
        return file;
    }
    if (outcome.exitCode != 0) {
        file.rejection = QStringLiteral("could not read the file's information");
        return file;
    }
    file.read = true;
    file.report = readProbeReport(outcome.output, path);
    // The report names its errors in the window's language.
    if (file.report.error == Texts::multipleAudio())
        file.rejection = QStringLiteral("more than one audio track");
    else if (file.report.error == Texts::multipleVideo())
        file.rejection = QStringLiteral("more than one video track");
    else
        file.rejection = file.report.error;
    return file;
}

QString plainText(const QString &richText)
{
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    QString text = richText;
    text.remove(tag);
    // A label lays rich text out as HTML does: any run of white space shows as one space.
    text = text.simplified();
    // &amp; last, so that an escaped entity such as "&amp;lt;" stays as the text "&lt;".
    text.replace(QLatin1String("&lt;"), QLatin1String("<"))
        .replace(QLatin1String("&gt;"), QLatin1String(">"))
        .replace(QLatin1String("&quot;"), QLatin1String("\""))
        .replace(QLatin1String("&#39;"), QLatin1String("'"))
        .replace(QLatin1String("&nbsp;"), QLatin1String(" "))
        .replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text;
}

QString probeLine(const QString &path, const ProbedFile &file)
{
    QStringList parts;
    // The row's duration stays empty when ffprobe gave nothing to read.
    const QString duration = file.read ? durationText(file.report.duration) : QString();
    if (!duration.isEmpty())
        parts << duration;
    if (!file.rejection.isEmpty()) {
        parts << QStringLiteral("rejected: ") + file.rejection;
    } else {
        for (const QString &line : file.report.infoLines)
            parts << plainText(line);
    }
    QString text = printableText(QDir::toNativeSeparators(path));
    if (!parts.isEmpty())
        text += QStringLiteral(": ") + printableText(parts.join(QStringLiteral(" | ")));
    return text;
}
