#pragma once

#include <QString>

// The keys of the settings file, all in its one "conf" section.
namespace Keys {
inline QString idle() { return QStringLiteral("conf/idle"); }
inline QString test() { return QStringLiteral("conf/test"); }
inline QString mono() { return QStringLiteral("conf/mono"); }
inline QString volumeBoost() { return QStringLiteral("conf/auda"); }
inline QString audioQuality() { return QStringLiteral("conf/audq"); }
inline QString videoQuality() { return QStringLiteral("conf/vidq"); }
inline QString resolution() { return QStringLiteral("conf/vrez"); }
inline QString frameRate() { return QStringLiteral("conf/rate"); }
inline QString outputFolder() { return QStringLiteral("conf/save"); }
inline QString openFolder() { return QStringLiteral("conf/open"); }
} // namespace Keys

// Where the settings file lives: beside the executable, whatever the working directory.
QString settingsFilePath();
