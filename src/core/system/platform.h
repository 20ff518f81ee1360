#pragma once

#include <string>
#include <vector>

// Every call the program makes into the operating system itself. No Qt in here, so that the Windows half
// compiles with a plain cross compiler on the build machine.
namespace Platform {

// Whether this system's file names ignore letter case, as Windows' and macOS's do: two spellings that differ
// in case alone then name one file. The one rule for every comparison of paths and output names.
constexpr bool fileNamesIgnoreCase()
{
#if defined(_WIN32) || defined(__APPLE__)
    return true;
#else
    return false;
#endif
}

// Once at the top of main, before any tool is started. On Windows the program joins a job object that ends
// every process in it when the job's last handle closes; the program holds the only handle, and the system
// closes it however the program ends, so no tool outlives the program. The program joins rather than each
// tool after its start: a tool is then in the job from its first instruction, with no moment in which a
// crash of the program would leave it running, and nothing is needed from QProcess but its creation flags.
// The job lets a process started with CREATE_BREAKAWAY_FROM_JOB leave it, for anything that must outlive
// the program. Elsewhere nothing is done here (each child guards itself, see prepareChild). False when the
// guard could not be set up, as on Windows before 8 when the program was started inside another job.
bool startUp();

// In a tool's process between fork and exec, so async-signal-safe calls only. The tool gets a process group
// of its own, so that a terminal's Ctrl+C reaches the program alone and the program decides. On Linux it
// also dies with the thread that started it (the program's main thread): if the program is already gone by
// the time this runs, which getppid() no longer being `parentPid` tells, it kills itself at once. With
// `lowPriority` it takes the lowest scheduling priority. Does nothing on Windows.
void prepareChild(long parentPid, bool lowPriority);

#ifdef __linux__
// A tool started by spawnTool, or why it could not be.
struct SpawnedTool
{
    int pid = -1;
    int pidfd = -1;      // readable once the tool has ended; close-on-exec
    int output = -1;     // the reading end of the tool's standard output; non-blocking, close-on-exec
    int error = 0;       // an errno when pid is -1
    bool unable = false; // this system cannot start tools this way (a kernel before 5.2)
};

// Starts the program at `path` with `argv` (null-terminated) and the program's environment, its standard
// input and error on /dev/null and its standard output a pipe, with prepareChild's care taken in the child.
// A fork would copy the program's page tables and make every page it writes afterwards fault once, which
// for a large program costs far more than the tool's own start: the child here shares the program's memory
// and the program waits, its signals held back, until the child has either run the tool or failed to. Call
// it from the thread that the tools are to die with.
SpawnedTool spawnTool(const char *path, char *const argv[], long parentPid, bool lowPriority);
#endif

// The program's process id, for prepareChild's `parentPid`, taken in the program before the fork.
long currentProcessId();

// Creation flags for every tool's CreateProcess on Windows (a process group of its own, so that a console's
// Ctrl+C or Ctrl+Break goes to the program alone); 0 elsewhere.
unsigned long childCreationFlags();

// The idle option on Windows: the whole program's priority class, which the tools it starts inherit.
// Does nothing elsewhere, where the tools are lowered one by one (prepareChild). False when the call failed.
bool setIdlePriorityClass(bool idle);

enum class PriorityClass
{
    Normal,
    Idle,
    Other
};
// The program's priority class on Windows; always Normal elsewhere.
PriorityClass priorityClass();

// Keeps the computer from going to sleep while `awake` holds, on Windows. The state belongs to the calling
// thread, so both calls come from the same thread. Does nothing elsewhere. False when the call failed.
bool keepSystemAwake(bool awake);

// A console program's stop keys on Windows: `handler` is called with 2 (SIGINT's number) for Ctrl+C and
// Ctrl+Break and with 15 (SIGTERM's) when the console window is closed, from a thread the system starts for
// the purpose, so it may only hand the number over to the program's own thread. The key's default, ending
// the program at once, is replaced: the program stops its job itself and ends with 128 plus the number. After
// a close the system ends the program anyway once the handler returns, so the call does not return: the
// program ends it by exiting, or the system does when its few seconds of grace have run out. POSIX signals
// do the same elsewhere; there nothing is done and false comes back, as it does when the call failed.
bool handleConsoleStop(void (*handler)(int number));

// Gives the file at `from` the name `to` in one step, replacing a file of that name: a reader of `to` sees
// the old file or the new one, never none or half of one. Both paths are UTF-8. False when it could not be
// done (on Windows, for instance, while a player holds the old file open).
bool replaceFile(const char *from, const char *to);

// The names in `folder` (a path in the file system's own bytes) that are not valid UTF-8, as bytes: files
// that Qt can neither list nor name, found so that the user can be told of them. Hidden names (a leading
// dot) and folders are left out. Always empty on Windows, whose names are UTF-16 and all of them nameable.
std::vector<std::string> undecodableFileNames(const char *folder);

// A handle on the folder at `path` (a path in the file system's own bytes) that keeps to it when it is moved
// or renamed, so that what a job left in it can still be removed; -1 when it cannot be opened, and always on
// Windows, where a folder that holds an open file cannot be moved. closeFolder(-1) and removeInFolder(-1, …)
// do nothing.
int openFolder(const char *path);
// Removes the file `name` (no separator in it) from the folder of `folder`, wherever it lies now. False when
// there was nothing to remove or it could not be removed.
bool removeInFolder(int folder, const char *name);
void closeFolder(int folder);

// An advisory lock that marks the file at `path` (UTF-8 on Windows, the file system's bytes elsewhere) as
// being written by a job of this program, made if need be, so that a later copy restoring a list leaves it
// alone: a handle to give to releaseWriteLock, or -1 when it could not be taken. POSIX flock, which the
// child that writes the file never inherits. Always -1 on Windows, where a file being written cannot be
// deleted anyway.
int holdWriteLock(const char *path);
void releaseWriteLock(int lock);
// Whether another handle, of this process or another, holds holdWriteLock's lock on `path`. Never blocks,
// not even on a FIFO. Always false on Windows.
bool writeLockedByOther(const char *path);

// Kills, at once, every process of the process group that prepareChild gave the tool `pid` (the tool and
// whatever it started), while the tool has not been waited for. Does nothing on Windows, where the tools
// die with the program's job object.
void killProcessGroup(long pid);

// Whether a process with this id runs on this machine now (one that exists but may not be signalled counts).
bool processRuns(long pid);
// The file name (no folder, on Windows no ".exe") of the program that the process `pid` runs, in UTF-8; empty
// when it cannot be told.
std::string processProgramName(long pid);
// The logical processors this program may run on (on Linux its affinity mask, which a container or taskset
// may narrow), at least 1.
int logicalCores();

// The physical memory that could be given to new processes without swapping, in bytes (MemAvailable on
// Linux, the available physical memory on Windows); -1 when it cannot be read.
long long availableMemory();

// The width in characters of the terminal or console that standard error shows on; 0 when it shows on
// none or the width cannot be told.
int stderrColumns();

// On Windows, a named mutex (Global\ZorvEncoderRunning) that every running copy of either program holds
// until it ends, so that the installer and the uninstaller can tell that files they would replace are in
// use. Elsewhere nothing is done. False when it could not be created.
bool holdRunningMark();

} // namespace Platform
