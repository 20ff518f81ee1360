/*
 * Builds one constant table that ties members of EncodeSettings to their names, ranges and
 * options, and hands it out whole, as begin and end pointers, or one row at a time. Two helpers
 * fill the rows, each setting just one of the two member pointers. Readers tell a flag from a
 * number by which pointer is not null.
 */
#include "core/settings/settingfields.h"

#include "core/settings/settingskeys.h"

#include <algorithm>
#include <iterator>

namespace {

// The number pointer stays null, so clamped() passes over this row.
constexpr SettingField flag(bool EncodeSettings::*member, QString (*iniKey)(), const char *jsonName,
                            const char *on, const char *off)
{
    SettingField field;
    field.flag = member;
    field.iniKey = iniKey;
    field.jsonName = jsonName;
    field.cliOption = on;
    field.cliOffOption = off;
    return field;
}

// Both bounds are allowed values: with 10 and 24, clamped() turns a frame rate of 30 into 24 and
// leaves 10 alone.
constexpr SettingField number(int EncodeSettings::*member, QString (*iniKey)(), const char *jsonName,
                              int minimum, int maximum, const char *option)
{
    SettingField field;
    field.number = member;
    field.iniKey = iniKey;
    field.jsonName = jsonName;
    field.minimum = minimum;
    field.maximum = maximum;
    field.cliOption = option;
    return field;
}

using S = EncodeSettings;

// Constant-initialized, so that tables elsewhere may read it while the program's globals are being set up.
constexpr SettingField fields[] = {
    flag(&S::testMode, Keys::test, "testMode", "--test", "--no-test"),
    flag(&S::mono, Keys::mono, "mono", "--mono", "--stereo"),
    number(&S::videoQuality, Keys::videoQuality, "videoQuality", 0, S::maxQuality, "--video-quality"),
    number(&S::audioQuality, Keys::audioQuality, "audioQuality", 0, S::maxQuality, "--audio-quality"),
    number(&S::volumeBoost, Keys::volumeBoost, "volumeBoost", 0, S::maxVolumeBoost, "--volume-boost"),
    number(&S::frameRate, Keys::frameRate, "frameRate", S::minFrameRate, S::maxFrameRate, "--frame-rate"),
    // The command line gives the side that the resolution list's entry stands for (maxPictureSide).
    number(&S::resolutionIndex, Keys::resolution, "resolutionIndex", 0, S::maxResolutionIndex, "--max-side"),
    flag(&S::loudness, Keys::loudness, "loudness", "--loudness", "--no-loudness"),
    number(&S::lufs, Keys::lufs, "lufs", S::minLufs, S::maxLufs, "--lufs"),
};

} // namespace

const SettingField *settingFieldsBegin() { return std::begin(fields); }
const SettingField *settingFieldsEnd() { return std::end(fields); }

const SettingField &settingField(bool EncodeSettings::*member)
{
    // Number rows hold a null flag, so they cannot match a real member. The result is dereferenced
    // without a test against the end: the member asked for must have a row.
    return *std::find_if(std::begin(fields), std::end(fields),
                         [member](const SettingField &field) { return field.flag == member; });
}

const SettingField &settingField(int EncodeSettings::*member)
{
    return *std::find_if(std::begin(fields), std::end(fields),
                         [member](const SettingField &field) { return field.number == member; });
}
