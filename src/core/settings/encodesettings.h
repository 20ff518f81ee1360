#pragma once

// The encoding settings as the user last chose them; every front end reads and writes this one value.
struct EncodeSettings
{
    bool testMode = false;
    bool mono = true;
    int videoQuality = 14;
    int audioQuality = 14;
    int volumeBoost = 0;
    int frameRate = 24;
    int resolutionIndex = 14;
    // Each file's sound measured and brought to `lufs` (integrated loudness) instead of the fixed boost,
    // which is then not used.
    bool loudness = false;
    int lufs = -16;

    static constexpr int maxQuality = 20;
    static constexpr int maxVolumeBoost = 200;
    static constexpr int minFrameRate = 10;
    static constexpr int maxFrameRate = 24;
    static constexpr int maxResolutionIndex = 20;
    static constexpr int minLufs = -24;
    static constexpr int maxLufs = -10;

    // Each value brought into the range its control offers, as the control itself would show it: what is
    // encoded must be what the user sees.
    EncodeSettings clamped() const;

    bool operator==(const EncodeSettings &other) const;
    bool operator!=(const EncodeSettings &other) const { return !(*this == other); }
};

// Largest picture side, in pixels, that entry `resolutionIndex` of the resolution list stands for:
// 1920 down to 640 in steps of 64.
int maxPictureSide(int resolutionIndex);
// The resolution list's entry that stands for `side`, or -1 when no entry does.
int resolutionIndexOfSide(int side);
