#pragma once

#include "core/settings/encodesettings.h"

#include <QString>
#include <QVariant>

#include <memory>

class QSettings;

// A number as the settings file holds it: a fraction is rounded; a value missing, empty or not a number gives
// `fallback`. The range is the caller's (EncodeSettings::clamped()).
int settingNumber(const QVariant &stored, int fallback);
// A yes or no as the settings file holds it ("true", "1", "yes", "on" and "false", "0", "no", "off", in any
// letter case); anything else, or nothing, gives `fallback`.
bool settingFlag(const QVariant &stored, bool fallback);

// The settings file: read when a front end starts, written the moment a value changes. Values that the
// file holds out of range are read as their controls would show them; values that cannot be read as their
// key's type are read as the key's default.
class SettingsStore
{
public:
    explicit SettingsStore(const QString &path);
    ~SettingsStore();
    SettingsStore(const SettingsStore &) = delete;
    SettingsStore &operator=(const SettingsStore &) = delete;

    EncodeSettings encodeSettings() const;
    bool idle() const;
    // How many jobs a run keeps in hand at once: 0 for the automatic count, else 1..maxJobs
    // (core/encoding/jobcount.h).
    int jobs() const;

    QVariant value(const QString &key, const QVariant &fallback = QVariant()) const;
    void setValue(const QString &key, const QVariant &value);
    bool contains(const QString &key) const;

    QString fileName() const;
    // Writes what is pending now rather than when control returns to the event loop.
    void sync();

private:
    std::unique_ptr<QSettings> settings;
};
