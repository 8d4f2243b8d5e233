/*
 * Each call asks the kernel afresh and keeps nothing, so a caller measures a span as the
 * difference of two readings.
 */
#include "benchclock.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/resource.h>

namespace bench {

std::int64_t monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

CpuTime processCpu()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    const auto seconds = [](const timeval &tv) { return double(tv.tv_sec) + double(tv.tv_usec) / 1e6; };
    return {seconds(ru.ru_utime), seconds(ru.ru_stime)};
}

long residentKb()
{
    FILE *status = std::fopen("/proc/self/status", "r");
    if (!status)
        return -1;
    char line[256];
    // Stays -1 when no VmRSS line is found, the same answer as for a file that does not open.
    long kb = -1;
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, "VmRSS:", 6) == 0) {
            std::sscanf(line + 6, "%ld", &kb);
            break;
        }
    }
    std::fclose(status);
    return kb;
}

} // namespace bench
