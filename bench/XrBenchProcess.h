#pragma once

// The figures of this process that the benchmarks print next to their timings: the peak of
// its resident memory (Windows: the peak working set) and the processor time it used.

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>
#else
#include <malloc.h>
#include <sys/resource.h>
#include <time.h>
#endif

#include <cstdint>

struct TXrProcessFigures {
    double PeakMiB = 0;
    double UserSeconds = 0;   // processor time of all its threads, in the program
    double SystemSeconds = 0; // and in the kernel
    double CpuSeconds = 0;    // both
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
        figures.UserSeconds = seconds(user);
        figures.SystemSeconds = seconds(kernel);
    }
#else
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) == 0) {
        figures.PeakMiB = double(usage.ru_maxrss) / 1024; // kilobytes on Linux
        figures.UserSeconds = double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) / 1e6;
        figures.SystemSeconds = double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) / 1e6;
    }
#endif
    figures.CpuSeconds = figures.UserSeconds + figures.SystemSeconds;
    return figures;
}

// Bytes of the heap in use (Linux: what malloc handed out and not got back; Windows: the
// process's private bytes, which also count other private memory).
inline std::int64_t HeapInUseBytes()
{
#ifdef _WIN32
    PROCESS_MEMORY_COUNTERS_EX counters{};
    if (GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS *>(&counters),
                             sizeof(counters)))
        return std::int64_t(counters.PrivateUsage);
    return 0;
#else
    const struct mallinfo2 info = mallinfo2();
    return std::int64_t(info.uordblks + info.hblkhd);
#endif
}

// The processor time of the calling thread, in nanoseconds.
inline std::int64_t ThreadCpuNs()
{
#ifdef _WIN32
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user))
        return 0;
    auto units = [](const FILETIME &ATime) { return std::int64_t((ULONGLONG(ATime.dwHighDateTime) << 32) | ATime.dwLowDateTime); };
    return (units(kernel) + units(user)) * 100; // 100 ns units
#else
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
#endif
}
