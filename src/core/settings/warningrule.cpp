#include "core/settings/warningrule.h"

#include <cstdint>

QStringList resolutionEntries()
{
    QStringList entries;
    for (int i = 0; i <= 20; ++i)
        entries << QString::number(maxPictureSide(i));
    return entries;
}

bool resolutionWarning(int resolutionIndex, int frameRate)
{
    const int w = maxPictureSide(resolutionIndex);
    const int h = w * 9 / 16;
    // The product is a 32-bit int that wraps: stored values far out of range must still give a stable
    // answer, and wrapping of a signed int is undefined in C++, so it is done on unsigned bits.
    const auto p = static_cast<std::int32_t>(static_cast<std::uint32_t>(h) * static_cast<std::uint32_t>(w) *
                                             static_cast<std::uint32_t>(frameRate));
    return static_cast<double>(p) > 15000000.0;
}
