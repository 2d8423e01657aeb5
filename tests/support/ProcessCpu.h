// CPU time of a process as the scheduler counts it: the first field of
// /proc/<pid>/task/<tid>/schedstat (nanoseconds run), summed over the process's threads. utime
// and stime count whole 10 ms ticks, too coarse for a program that is meant to sit idle. Header
// only, plain C++ and POSIX, for the tests and the benchmarks.
#pragma once

#include <dirent.h>
#include <fstream>
#include <memory>
#include <string>
#include <sys/types.h>

// Nanoseconds; -1 when the process's threads cannot be listed (it has gone).
inline long long processCpuNs(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    const std::unique_ptr<DIR, int (*)(DIR *)> dir(opendir(tasks.c_str()), closedir);
    if (!dir)
        return -1;
    long long total = 0;
    while (const dirent *entry = readdir(dir.get())) {
        if (entry->d_name[0] == '.')
            continue;
        // A thread that ended since the listing simply adds nothing.
        std::ifstream in(tasks + '/' + entry->d_name + "/schedstat");
        long long ns = 0;
        if (in >> ns)
            total += ns;
    }
    return total;
}

// Seconds; 0 for a process that has gone.
inline double processCpuSeconds(pid_t pid)
{
    const long long ns = processCpuNs(pid);
    return ns < 0 ? 0.0 : double(ns) / 1e9;
}
