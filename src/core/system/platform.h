#pragma once

// Every call the program makes into the operating system itself. No Qt in here, so that the Windows half
// compiles with a plain cross compiler on the build machine.
namespace Platform {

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

// On Windows, a named mutex (Global\ZorvEncoderRunning) that every running copy of either program holds
// until it ends, so that the installer and the uninstaller can tell that files they would replace are in
// use. Elsewhere nothing is done. False when it could not be created.
bool holdRunningMark();

} // namespace Platform
