#include "core/settings/settingsstore.h"

#include "core/encoding/jobcount.h"
#include "core/settings/settingskeys.h"

#include <QSettings>

SettingsStore::SettingsStore(const QString &path)
    : settings(std::make_unique<QSettings>(path, QSettings::IniFormat))
{}

SettingsStore::~SettingsStore() = default;

EncodeSettings SettingsStore::encodeSettings() const
{
    const EncodeSettings defaults;
    EncodeSettings s;
    s.testMode = settings->value(Keys::test(), defaults.testMode).toBool();
    s.mono = settings->value(Keys::mono(), defaults.mono).toBool();
    s.volumeBoost = settings->value(Keys::volumeBoost(), defaults.volumeBoost).toInt();
    s.audioQuality = settings->value(Keys::audioQuality(), defaults.audioQuality).toInt();
    s.videoQuality = settings->value(Keys::videoQuality(), defaults.videoQuality).toInt();
    s.resolutionIndex = settings->value(Keys::resolution(), defaults.resolutionIndex).toInt();
    s.frameRate = settings->value(Keys::frameRate(), defaults.frameRate).toInt();
    return s.clamped();
}

bool SettingsStore::idle() const { return settings->value(Keys::idle(), false).toBool(); }

int SettingsStore::jobs() const { return storedJobSetting(settings->value(Keys::jobs(), 0).toInt()); }

QVariant SettingsStore::value(const QString &key, const QVariant &fallback) const
{
    return settings->value(key, fallback);
}

void SettingsStore::setValue(const QString &key, const QVariant &value) { settings->setValue(key, value); }

bool SettingsStore::contains(const QString &key) const { return settings->contains(key); }

QString SettingsStore::fileName() const { return settings->fileName(); }

void SettingsStore::sync() { settings->sync(); }
