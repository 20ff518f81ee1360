#pragma once

#include <QString>

// ffprobe and ffmpeg are looked for beside the executable first: a copy unpacked with its own tools uses
// those. Elsewhere than on Windows, where a packaged program lives in a shared folder and the system
// provides the tools, the first of that name on the PATH comes next.
namespace Tools {
// File name ending of executables on this platform, as the start-up check tests it.
QString executableSuffix();
// The file that starts a tool: name + suffix in dir when an entry of that name is there, otherwise (not on
// Windows) the first executable file of that name on the PATH; empty when neither has it. Every question
// about where a tool is goes through here, so that what the start-up check finds is what is started.
QString locate(const QString &name, const QString &dir, const QString &suffix);
// Path by which a tool is started: located from the program's own folder; when the tool is nowhere, the
// path beside the executable, so that starting it fails with the platform's "not found".
QString programPath(const QString &name);
// True when ffprobe and then ffmpeg can be located from dir; ffmpeg is not looked up when ffprobe is
// missing.
bool present(const QString &dir, const QString &suffix);
// Whether the list ffmpeg prints for "-filters" names the filter.
bool filterListed(const QByteArray &filtersOutput, const QString &name);
// Whether the program has the filters of an HDR picture's tone map (zscale and tonemap): a build without
// zimg has no zscale. Asked of each program once, when the first such picture is encoded, and kept until
// another file takes the program's place.
bool canToneMap(const QString &program);
// The version in what `ffmpeg -version` or `ffprobe -version` printed ("5.1.6-0+deb12u1"), or an empty
// string when it is not there.
QString versionFrom(const QByteArray &output);
} // namespace Tools
