/*
 * Clamping and comparison walk the table from settingFields(), so a setting without a row there is
 * neither clamped nor compared; the picture side comes from plain arithmetic.
 */
#include "core/settings/encodesettings.h"

#include "core/settings/settingfields.h"

#include <algorithm>

EncodeSettings EncodeSettings::clamped() const
{
    EncodeSettings s = *this;
    for (const SettingField &field : settingFields()) {
        if (field.number)
            s.*field.number = std::clamp(s.*field.number, field.minimum, field.maximum);
    }
    return s;
}

bool EncodeSettings::operator==(const EncodeSettings &o) const
{
    return std::all_of(settingFields().begin(), settingFields().end(), [this, &o](const SettingField &field) {
        return field.flag ? this->*field.flag == o.*field.flag : this->*field.number == o.*field.number;
    });
}

int maxPictureSide(int resolutionIndex) { return (30 - resolutionIndex) * 64; }

// Only an exact side matches: 1024 gives 14, since (30 - 14) * 64 = 1024, while 1000 gives -1.
int resolutionIndexOfSide(int side)
{
    for (int index = 0; index <= EncodeSettings::maxResolutionIndex; ++index) {
        if (maxPictureSide(index) == side)
            return index;
    }
    return -1;
}
