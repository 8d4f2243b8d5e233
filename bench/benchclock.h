#pragma once
// Clocks and meters the benchmarks read: the monotonic clock (shared by all
// processes, so a parent and its child can compare readings), the process's
// own CPU time and its resident memory.

#include <cstdint>

namespace bench {

std::int64_t monotonicNs();

struct CpuTime {
    double user = 0;
    double sys = 0;
    double total() const { return user + sys; }
};
// CPU time of this process, all its threads, from getrusage.
CpuTime processCpu();

// VmRSS of this process in KiB, from /proc/self/status.
long residentKb();

} // namespace bench
