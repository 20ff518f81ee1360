#include "core/settings/settingsstore.h"

#include "core/encoding/jobcount.h"
#include "core/settings/settingfields.h"
#include "core/settings/settingskeys.h"

#include <QSettings>

#include <algorithm>
#include <cmath>
#include <limits>

SettingsStore::SettingsStore(const QString &path)
    : settings(std::make_unique<QSettings>(path, QSettings::IniFormat))
{}

// Defined here because the header only forward-declares QSettings, and unique_ptr needs the
// complete type to delete it.
SettingsStore::~SettingsStore() = default;

EncodeSettings SettingsStore::encodeSettings() const
{
    const EncodeSettings defaults;
    EncodeSettings s;
    for (const SettingField &field : settingFields()) {
        const QVariant stored = settings->value(field.iniKey());
        if (field.flag)
            s.*field.flag = settingFlag(stored, defaults.*field.flag);
        else
            s.*field.number = settingNumber(stored, defaults.*field.number);
    }
    return s.clamped();
}

bool SettingsStore::idle() const { return settingFlag(settings->value(Keys::idle()), false); }

int settingNumber(const QVariant &stored, int fallback)
{
    if (!stored.isValid())
        return fallback;
    bool ok = false;
    // As text, whatever type the file's reader gave it: QVariant would read "23.9" or "abc" as 0.
    const double number = stored.toString().trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(number))
        return fallback;
    // Rounded, and kept inside int so that clamping to the control's range can follow.
    const double limit = static_cast<double>(std::numeric_limits<int>::max());
    // The clamp must precede the cast, since converting a double outside int is undefined. Halves
    // round away from zero: "23.5" gives 24, "-2.5" gives -3.
    return static_cast<int>(std::round(std::clamp(number, -limit, limit)));
}

bool settingFlag(const QVariant &stored, bool fallback)
{
    if (!stored.isValid())
        return fallback;
    if (stored.type() == QVariant::Bool)
        return stored.toBool();
    // What QSettings writes for a bool, and the words and numbers a hand-edited file may hold for one.
    const QString text = stored.toString().trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("1") || text == QLatin1String("yes") ||
        text == QLatin1String("on"))
        return true;
    if (text == QLatin1String("false") || text == QLatin1String("0") || text == QLatin1String("no") ||
        text == QLatin1String("off"))
        return false;
    // Numbers other than 0 and 1 end here too, so "2" gives the fallback, not true.
    return fallback;
}

int SettingsStore::jobs() const
{
    // Read as the other numbers are: "2.5" is rounded, not taken for the automatic count.
    return storedJobSetting(settingNumber(settings->value(Keys::jobs()), 0));
}

QVariant SettingsStore::value(const QString &key, const QVariant &fallback) const
{
    return settings->value(key, fallback);
}

void SettingsStore::setValue(const QString &key, const QVariant &value) { settings->setValue(key, value); }

bool SettingsStore::contains(const QString &key) const { return settings->contains(key); }

QString SettingsStore::fileName() const { return settings->fileName(); }

// QSettings also takes in changes other processes have made to the file.
void SettingsStore::sync() { settings->sync(); }
