/*
 * Formats a span of places, collapsing to `first` unless `last` exceeds it.
 */
#include "core/encoding/progress.h"

QString placeRange(int first, int last)
{
    if (last <= first)
        return QString::number(first);
    return QStringLiteral("%1-%2").arg(first).arg(last);
}
