#pragma once

#include <QString>

class QDir;
struct EncodeInput;
struct EncodeSettings;

// How the file system measures names, and so which limits an output name must keep.
enum class NameUnits
{
    Utf8Bytes,  // Linux and macOS: a name holds at most 255 bytes of UTF-8
    Utf16Units, // Windows: a name holds at most 255 UTF-16 units, and a path stays under 260 where it can
};

// The input's base name, shortened if need be so that the longest name the program writes for it,
// "<base> @<code> (nnnn).mp4.part", fits the file system. Only the base is shortened, and only by whole
// characters: a code point is never split (nor a surrogate pair), and a letter keeps its combining marks.
//
// `folderLength` counts, in UTF-16 units, what comes before the name in the output path, the separator
// included ("C:\Videos\" is 10). With Utf16Units the whole path is kept under 260 units too, unless the
// folder leaves no room for even the base's first character; then only the name limit holds. With
// Utf8Bytes it is not used.
QString fitBaseName(const QString &base, const QString &code, NameUnits units, int folderLength);

// The rule of the platform the program runs on.
NameUnits platformNameUnits();

// fitBaseName for the platform, the output going into `folder`.
QString fitBaseName(const QString &base, const QString &code, const QDir &folder);

// outputName() with the input's base name fitted to the platform and `folder`.
QString fittedOutputName(const EncodeInput &input, const EncodeSettings &settings, const QDir &folder);
