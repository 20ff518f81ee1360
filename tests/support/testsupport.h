#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <initializer_list>

class FileList;

namespace TestSupport {

// The folder of the test executable: where the program looks for ffmpeg, ffprobe and its settings.
QString appDir();

// Puts the system's tool beside the executable: a link, on Windows a copy named with ".exe".
void useRealTool(const QString &name);
// Puts the fake program (tests/fakes/faketool.cpp) beside the executable under the tool's name (with the
// platform's executable ending) and `directives` beside it as <name>.fake: what it is to act out, in the
// fake's own language, which runs on Linux and Windows alike.
void useFakeProgram(const QString &name, const QByteArray &directives);
// The same in any folder, for a copy of a program that looks for its tools beside itself. False when a file
// cannot be written.
bool placeFakeProgram(const QString &folder, const QString &name, const QByteArray &directives);
// A file's bytes; nothing when it cannot be read.
QByteArray readAll(const QString &path);
// A file's lines as UTF-8, empty ones left out.
QStringList fileLines(const QString &path);
// The words of a text written with spaces, as an argument list is written in a test.
QStringList words(const char *spaced);
// Whether every entry of the list has been probed.
bool allProbed(const FileList &files);
// Whether a process of that id runs (an ended one that nobody has reaped yet does not).
bool processAlive(qint64 pid);
// Whether no process of that id is left at all: an ended one that nobody has reaped yet is still there.
bool processGone(qint64 pid);
// The state of a process as the system tells it: 'T' when it is stopped (on Windows: every thread of it
// suspended), '?' when there is no such process; else on Linux the letter of /proc/PID/stat (R running,
// S sleeping, Z ended but not reaped), on Windows 'R'.
char processState(qint64 pid);
// The names in a folder, sorted: files, folders and hidden ones alike, or only those matching a wildcard
// `pattern`; what a run leaves behind is all there.
QStringList filesIn(const QString &folder, const QString &pattern = QString());
// The argument that follows `option` in a command line; nothing when the option is missing or last.
QString valueAfter(const QStringList &arguments, const QString &option);
// Writes a whole file, made executable by its owner when asked; false when any of it failed.
bool writeFile(const QString &path, const QByteArray &contents, bool executable = false);
// An ffprobe report in its JSON form, with this container duration and these streams (JSON objects), in
// this order.
QByteArray probeReport(const char *duration, std::initializer_list<const char *> streams);
// An MP4 of top-level boxes only, its index first and `frames` as its media data: all the run looks at
// before an output takes its name.
QByteArray wholeMp4(const QByteArray &frames = QByteArrayLiteral("frames"));

// One word for a fake program's directive: quoted, with its quotes, backslashes and line breaks escaped.
QByteArray fakeWord(const QString &text);
// Removes the tool beside the executable (on Windows the one named with ".exe" as well).
void removeTool(const QString &name);
// Both real tools beside the executable.
void useRealTools();

// The options that a program's --help text names (words starting with a dash) and its manual page's source in
// resources/linux/ does not; empty when the page names them all, or the page cannot be read.
QStringList optionsMissingFromManPage(const QString &helpText, const QString &pageName);
// The manual page's source as a reader sees it: troff's escaped dashes as dashes.
QString manPageText(const QString &pageName);

// The settings file beside the test executable, which the program reads.
QString settingsPath();
void removeSettings();
// Writes the settings file whole, so that a QSettings made afterwards in this process reads these contents
// (never what it kept of an earlier file by the same name).
void writeSettings(const QByteArray &contents);

// Path of the system's copy of a tool, for making test media and checking outputs. Looked up once, on the
// PATH the test started with, so it stays valid while a ToolsOnPath is in force. On Windows, <name>.exe in
// the folder the environment variable ZORV_TEST_TOOLS names comes first.
QString systemTool(const QString &name);

// While it lives, PATH names one folder of its own holding links to the system's copies of the named tools
// and nothing else: the program, which falls back to the PATH for a tool that is not beside it, then finds a
// removed tool nowhere (no names) or only on the PATH. Scripts started meanwhile find no other command.
class ToolsOnPath
{
public:
    explicit ToolsOnPath(const QStringList &names = {});
    ~ToolsOnPath();
    ToolsOnPath(const ToolsOnPath &) = delete;
    ToolsOnPath &operator=(const ToolsOnPath &) = delete;

private:
    QTemporaryDir dir;
    QByteArray savedPath;
    bool pathWasSet;
};

// Runs the system's ffmpeg with these arguments, the output path last; false on failure.
bool makeMedia(const QString &output, const QStringList &arguments);
// `count` copies of one second of generated sound in `folder` ("sound 00.m4a", "sound 01.m4a", …): real files
// that a probe takes, for a list of any length. Empty when they cannot be made.
QStringList soundCopies(const QString &folder, int count);
// Runs the system's ffprobe and returns its JSON output for the file.
QByteArray probeJson(const QString &file, const QStringList &extra = {});

// Whether this Windows build runs under Wine (never elsewhere): for the few checks whose outcome there says
// more about Wine on Linux than about Windows.
bool underWine();

// Calls `action` once control returns to the event loop: for modal dialogs opened by the code under test.
void whenIdle(const std::function<void()> &action);

} // namespace TestSupport
