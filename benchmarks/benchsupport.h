#pragma once

#include <QString>

#include <functional>

class EncodeRun;
class FileList;
class QPushButton;
class Window;
struct FileEntry;

namespace Bench {

// Before the application object exists: no display is needed, the window paints off screen.
void useOffscreenPlatform();
// ffprobe and ffmpeg beside the executable; says what is missing on standard error otherwise.
bool toolsReady();
// A fresh window every time: no settings file from an earlier run beside the executable.
void removeSettings();

// The window's parts, reached as the tests reach them: through its children.
FileList *fileList(Window *window);
EncodeRun *encodeRun(Window *window);
QPushButton *startButton(Window *window);
int rowCount(Window *window);
const FileEntry &entry(Window *window, int index);

// Runs the event loop until `done` holds, looking every `pollMs`; false when `timeoutMs` passes first.
bool runUntil(const std::function<bool()> &done, int timeoutMs, int pollMs = 10);

// CPU time (user + system) in milliseconds of this process, or of its ended and reaped children.
double selfCpuMs();
double childrenCpuMs();
// The most resident memory this process (without its children) has held so far, in KiB.
long selfPeakKib();

// One figure per line as key=value, which the scripts in scripts/ read.
void report(const char *key, const QString &value);
void report(const char *key, double value);
void report(const char *key, int value);
void report(const char *key, qint64 value);
void fail(const QString &message);

} // namespace Bench
