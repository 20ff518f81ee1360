#pragma once

#include "core/settings/encodesettings.h"

#include <QString>

// Every field of EncodeSettings once, with each name it goes by: its key in the settings file, its name in
// the run's list on disk, the range its control offers and its option on the command line. The store, the run
// list, the settings panel and the command line's options all read this table; a new setting is a new row.
struct SettingField
{
    // Exactly one of the two is set.
    bool EncodeSettings::*flag = nullptr;
    int EncodeSettings::*number = nullptr;
    QString (*iniKey)() = nullptr; // Keys::…
    const char *jsonName = nullptr;
    // A number's range, both ends included.
    int minimum = 0;
    int maximum = 0;
    // The command line's option (a flag's on form), and a flag's off form.
    const char *cliOption = nullptr;
    const char *cliOffOption = nullptr;
};

// The table, in the order the settings are listed everywhere.
const SettingField *settingFieldsBegin();
const SettingField *settingFieldsEnd();
struct SettingFields
{
    const SettingField *begin() const { return settingFieldsBegin(); }
    const SettingField *end() const { return settingFieldsEnd(); }
};
inline SettingFields settingFields() { return {}; }

// The row of a field; every field has one.
const SettingField &settingField(bool EncodeSettings::*flag);
const SettingField &settingField(int EncodeSettings::*number);
