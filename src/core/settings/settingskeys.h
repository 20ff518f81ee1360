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
inline QString loudness() { return QStringLiteral("conf/loud"); }
// Only in the file: the loudness target has no control of its own.
inline QString lufs() { return QStringLiteral("conf/lufs"); }
inline QString outputFolder() { return QStringLiteral("conf/save"); }
inline QString openFolder() { return QStringLiteral("conf/open"); }
inline QString jobs() { return QStringLiteral("conf/jobs"); }
// The window's place and size (gui/windowplace.h).
inline QString geometry() { return QStringLiteral("conf/geometry"); }
} // namespace Keys

// Where the settings file lives, whatever the working directory: settingsFileIn for this program's own
// folder, decided on the first call and kept for the rest of the process, so that a folder which turns
// writable or read-only meanwhile does not split the settings over two files.
// A copy counts as packaged when it was built so (ZORV_PACKAGED) or when the Windows installer has left the
// file installedMarkerName() beside it: one build serves as the zip's portable copy and the installed one.
QString settingsFilePath();
// The marker's name with its leading '/', to append to the program's folder.
QString installedMarkerName();
// The settings file of a copy of the program in programDir. A packaged copy shares its folder with other
// programs and keeps them in the user's configuration folder (QStandardPaths::AppConfigLocation). Any other
// copy keeps them beside itself, so that a copied folder takes them along, unless no file can be created
// there (a read-only or system-wide folder): then it too uses the configuration folder, which QSettings
// creates on the first write.
QString settingsFileIn(const QString &programDir, bool packaged);
