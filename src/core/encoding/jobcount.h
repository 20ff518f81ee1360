#pragma once

// How many jobs a run keeps in hand at once.

// The most a run takes at once, whatever the machine or the user asks for.
constexpr int maxJobs = 64;

// What the settings file's "jobs" key holds, as the program reads it: 0 (or a missing key) asks for the
// automatic count, any other value is brought into 1..maxJobs.
int storedJobSetting(int stored);

// The automatic count on a machine with `logicalCores` processors and `availableMemory` bytes that new
// processes could take without swapping (-1 when unknown): one job per core, as one ffmpeg here keeps about
// one core busy (its filters and the sound run on one thread each), but never more jobs than fit in half of
// the available memory at jobMemory() each. At least 1, at most maxJobs.
int automaticJobCount(int logicalCores, long long availableMemory);

// The memory counted for each job's ffmpeg at its peak: measured at the default largest side, a 1280x720
// input peaks at 222 MiB and a 1920x1080 one at 245 MiB.
long long jobMemory();

// The count a run uses for a setting of 0 (automatic) to maxJobs on this machine.
int jobCountFor(int setting);

// How many jobs run at once beside a job that starts now, itself included: the jobs in hand (`inHand`, the
// one starting counted) and the entries still to start (`toStart`), at most `limit`, at least 1. A batch of
// fewer files than the limit never shares the machine with jobs that will not come.
int jobsAtOnce(int inHand, int toStart, int limit);

// Threads for a job's video encoder when `jobs` (see jobsAtOnce()) run at once on `logicalCores`
// processors: 0 (x264's own choice, about one and a half per processor) while the jobs are fewer than the
// processors, else one each. Each job's decoding, `mpdecimate`, scale and AAC run on one thread apiece, so
// jobs that leave processors idle finish sooner with x264's extra threads overlapping their pipelines
// (four 720p files on 8 processors: 0.69 of the time with 2 threads each); once the jobs fill the
// processors, the extra threads only take turns with the other jobs' and wait on each other. The share is
// chosen as each job starts and kept for its life (docs/threads.md).
int encoderThreads(int logicalCores, int jobs);
