#pragma once

// The figures of this process that the benchmarks print next to their timings: the peak of
// its resident memory (Windows: the peak working set) and the processor time it used.

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>
#else
#include <sys/resource.h>
#endif

struct TXrProcessFigures {
    double PeakMiB = 0;
    double CpuSeconds = 0; // user and system time of all its threads
};

inline TXrProcessFigures CurrentProcessFigures()
{
    TXrProcessFigures figures;
#ifdef _WIN32
    PROCESS_MEMORY_COUNTERS counters{};
    if (GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters)))
        figures.PeakMiB = double(counters.PeakWorkingSetSize) / (1 << 20);
    FILETIME created{}, exited{}, kernel{}, user{};
    if (GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) {
        auto seconds = [](const FILETIME &ATime) {
            return double((ULONGLONG(ATime.dwHighDateTime) << 32) | ATime.dwLowDateTime) / 1e7; // 100 ns units
        };
        figures.CpuSeconds = seconds(kernel) + seconds(user);
    }
#else
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) == 0) {
        figures.PeakMiB = double(usage.ru_maxrss) / 1024; // kilobytes on Linux
        figures.CpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
                             + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
#endif
    return figures;
}
