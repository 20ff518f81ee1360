/*
 * Finds the encoded time in a chunk of ffmpeg's output and turns it into a share of the whole in
 * thousandths, and writes the range of places of the jobs in hand.
 */
#include "core/encoding/progress.h"

#include <QString>
#include <QTime>

const QRegularExpression &progressPattern()
{
    static const QRegularExpression pattern(QStringLiteral("time=([0-9:.]+) "));
    return pattern;
}

int progressDivisor(bool testMode, int durationSeconds) { return testMode ? 60 : durationSeconds; }

std::optional<int> progressValue(const QByteArray &chunk, const QRegularExpression &pattern, int divisor)
{
    const int end = chunk.indexOf('\0');
    const QString text = QString::fromUtf8(chunk.constData(), end < 0 ? chunk.size() : end);
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch() || divisor == 0)
        return std::nullopt;
    // An unreadable time counts as the very start.
    const int msecs = QTime::fromString(match.captured(1), Qt::TextDate).msecsSinceStartOfDay();
    // Milliseconds divided by whole seconds give thousandths directly: 30000 ms over a divisor of
    // 60 give 500.
    const int value = msecs / divisor;
    if (value < 0 || value > 1000)
        return std::nullopt;
    return value;
}

QString placeRange(int first, int last)
{
    // Also covers a `last` below `first`, which shows `first` alone.
    if (last <= first)
        return QString::number(first);
    return QStringLiteral("%1-%2").arg(first).arg(last);
}
