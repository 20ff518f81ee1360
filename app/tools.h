#pragma once

#include <QString>

// ffprobe and ffmpeg are looked for in the program's own folder only.
namespace Tools {
// File name ending of executables on this platform, as the start-up check tests it.
QString executableSuffix();
// Path by which a tool is started: no ending, the platform's launcher finds the file.
QString programPath(const QString &name);
// True when ffprobe and then ffmpeg (with suffix) exist in dir; ffmpeg is not looked up when ffprobe is
// missing.
bool present(const QString &dir, const QString &suffix);
} // namespace Tools
