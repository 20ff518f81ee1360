#include "core/encoding/jobcount.h"

#include "core/system/platform.h"

#include <algorithm>

int storedJobSetting(int stored) { return stored == 0 ? 0 : std::clamp(stored, 1, maxJobs); }

long long jobMemory() { return 256LL << 20; }

int automaticJobCount(int logicalCores, long long availableMemory)
{
    long long jobs = std::max(logicalCores, 1);
    // Half is left to the rest of the machine: the program, the files' cache, a player the user opens.
    if (availableMemory >= 0)
        jobs = std::min(jobs, availableMemory / 2 / jobMemory());
    return static_cast<int>(std::clamp<long long>(jobs, 1, maxJobs));
}

int jobCountFor(int setting)
{
    if (setting != 0)
        return std::clamp(setting, 1, maxJobs);
    return automaticJobCount(Platform::logicalCores(), Platform::availableMemory());
}

int jobsAtOnce(int inHand, int toStart, int limit)
{
    return std::clamp(inHand + std::max(toStart, 0), 1, std::max(limit, 1));
}

int encoderThreads(int logicalCores, int jobs)
{
    if (jobs <= 1 || jobs < logicalCores)
        return 0;
    return 1;
}
