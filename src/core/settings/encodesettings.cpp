#include "core/settings/encodesettings.h"

#include <algorithm>

EncodeSettings EncodeSettings::clamped() const
{
    EncodeSettings s = *this;
    s.videoQuality = std::clamp(videoQuality, 0, maxQuality);
    s.audioQuality = std::clamp(audioQuality, 0, maxQuality);
    s.volumeBoost = std::clamp(volumeBoost, 0, maxVolumeBoost);
    s.frameRate = std::clamp(frameRate, minFrameRate, maxFrameRate);
    s.resolutionIndex = std::clamp(resolutionIndex, 0, maxResolutionIndex);
    s.lufs = std::clamp(lufs, minLufs, maxLufs);
    return s;
}

bool EncodeSettings::operator==(const EncodeSettings &o) const
{
    return testMode == o.testMode && mono == o.mono && videoQuality == o.videoQuality &&
           audioQuality == o.audioQuality && volumeBoost == o.volumeBoost && frameRate == o.frameRate &&
           resolutionIndex == o.resolutionIndex && loudness == o.loudness && lufs == o.lufs;
}

int maxPictureSide(int resolutionIndex) { return (30 - resolutionIndex) * 64; }

int resolutionIndexOfSide(int side)
{
    for (int index = 0; index <= EncodeSettings::maxResolutionIndex; ++index) {
        if (maxPictureSide(index) == side)
            return index;
    }
    return -1;
}
