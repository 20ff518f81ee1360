#include "core/encoding/ffmpegreport.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A report is about a hundred bytes; a longer unfinished line is not one, and keeping it would let a
// stream without line ends grow without bound.
constexpr int longestTail = 64 * 1024;

bool isReport(const QByteArray &line)
{
    return line.startsWith("frame=") || line.startsWith("size=") || line.startsWith("Lsize=");
}

int clampToInt(double value)
{
    // Written as a negated "less than" so that a NaN also gives the maximum instead of reaching
    // the cast, which is undefined for it. Only the upper end is bounded, as both callers pass
    // values that are not negative.
    if (!(value < static_cast<double>(std::numeric_limits<int>::max())))
        return std::numeric_limits<int>::max();
    return static_cast<int>(value);
}

} // namespace

void FfmpegReport::feed(const QByteArray &chunk)
{
    tail += chunk;
    // Everything up to the last line end is whole; what follows waits in `tail` for the next
    // chunk.
    const int end = std::max(tail.lastIndexOf('\r'), tail.lastIndexOf('\n'));
    if (end < 0) {
        if (tail.size() > longestTail)
            tail.clear();
        return;
    }
    int start = 0;
    for (int i = 0; i <= end; ++i) {
        if (tail.at(i) == '\r' || tail.at(i) == '\n') {
            // A "\r\n" pair leaves nothing between its two characters, so no empty line is read.
            if (i > start)
                readLine(tail.mid(start, i - start));
            start = i + 1;
        }
    }
    tail.remove(0, end + 1);
    if (tail.size() > longestTail)
        tail.clear();
}

void FfmpegReport::readLine(const QByteArray &line)
{
    // strerror(ENOSPC), on Linux and in the Windows C runtime alike.
    if (line.contains("No space left on device"))
        diskFull = true;
    if (!isReport(line))
        return;
    const QString text = QString::fromLatin1(line);

    // hh:mm:ss.cc, hours not limited to two digits
    static const QRegularExpression timePattern(
        QStringLiteral(" time=(-?)(\\d{1,9}):(\\d{2}):(\\d{2})(?:\\.(\\d+))?"));
    const QRegularExpressionMatch time = timePattern.match(text);
    if (time.hasMatch() && time.captured(1).isEmpty()) {
        // The fraction is padded or cut to three digits, so it reads as milliseconds: "45" gives
        // 450, "5" gives 500 and none gives 0.
        const QString fraction = (time.captured(5) + QStringLiteral("00")).left(3);
        // "00:01:02.45" gives 62 seconds, so 62000 + 450 = 62450.
        const qint64 ms = ((time.captured(2).toLongLong() * 60 + time.captured(3).toLongLong()) * 60 +
                           time.captured(4).toLongLong()) *
                              1000 +
                          fraction.toLongLong();
        if (!largestTime || ms > *largestTime)
            largestTime = ms;
    }

    // ffmpeg writes the factor with three significant digits: "0.98x", " 148x", "1.2e+03x", or "N/A".
    static const QRegularExpression speedPattern(QStringLiteral(" speed= *(\\S*)"));
    const QRegularExpressionMatch speed = speedPattern.match(text);
    if (speed.hasMatch()) {
        const QString value = speed.captured(1);
        bool ok = false;
        const double factor = value.endsWith(QLatin1Char('x')) ? value.chopped(1).toDouble(&ok) : 0.0;
        // "N/A" does not end in "x" and leaves `ok` false, so an older speed is dropped rather
        // than kept.
        if (ok && std::isfinite(factor) && factor > 0)
            latestSpeed = factor;
        else
            latestSpeed.reset();
    }
}

int targetMilliseconds(bool testMode, double durationSeconds)
{
    // The negated comparison also turns away a NaN.
    if (!(durationSeconds > 0))
        return 0;
    const double seconds = testMode ? std::min(durationSeconds, 60.0) : durationSeconds;
    return clampToInt(std::round(seconds * 1000));
}

std::optional<int> progressPermille(std::optional<qint64> done, qint64 targetMs)
{
    if (!done || targetMs <= 0)
        return std::nullopt;
    // In floating point: a time of hours times a thousand stays exact there, and no product can overflow.
    const double share = std::floor(static_cast<double>(*done) * 1000.0 / static_cast<double>(targetMs));
    return static_cast<int>(std::clamp(share, 0.0, 1000.0));
}

std::optional<int> secondsLeft(qint64 targetMs, qint64 doneMs, double speed)
{
    if (targetMs <= 0 || doneMs < 1000 || !(speed > 0) || !std::isfinite(speed))
        return std::nullopt;
    const qint64 remainingMs = std::max<qint64>(0, targetMs - doneMs);
    return clampToInt(std::ceil(static_cast<double>(remainingMs) / 1000.0 / speed));
}

bool outputShorterThanInput(qint64 largestTimeMs, qint64 targetMs)
{
    if (targetMs <= 0)
        return false;
    // For a target of 60000 ms the 2 seconds decide, as 2 percent is 1200; for 600000 ms the 2
    // percent do, at 12000.
    const qint64 shortfall = targetMs - largestTimeMs;
    // more than 2 percent: 50 × shortfall > target, without the multiplication's overflow
    return shortfall > 2000 && shortfall > targetMs / 50;
}

bool failedForFullDisk(bool ffmpegSaidDiskFull, bool logUnwritable, qint64 bytesAvailable)
{
    constexpr qint64 almostNothing = 1024 * 1024;
    return ffmpegSaidDiskFull || (logUnwritable && bytesAvailable >= 0 && bytesAvailable < almostNothing);
}
