#pragma once

#include <QString>

#include <algorithm>

// A count of seconds as the program writes every duration, time taken and time left: hh:mm:ss, with as many
// hour digits as it takes (a day reads 24:00:00); a negative count reads as 0.
inline QString clockText(qint64 seconds)
{
    seconds = std::max<qint64>(seconds, 0);
    const QLatin1Char zero('0');
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, zero)
        .arg(seconds / 60 % 60, 2, 10, zero)
        .arg(seconds % 60, 2, 10, zero);
}
