#pragma once
// The kernel's line-error counters of a serial port (TIOCGICOUNT): bytes
// received with a framing or parity error, bytes lost to a receiver overrun or
// a full receive buffer, and breaks. The one shape of these counts: a snapshot
// of the driver, what changed during an exchange (since) and the sums of a
// statistics row (add). A driver without counters (pseudo-terminals, some USB
// chips) gives counts that are not available: such a port has no counts,
// which is not the same as counts of zero.

#include <QString>
#include <algorithm>
#include <cstdint>

struct LineCounters {
    bool available = false;
    // Wide enough for a run's sums; a snapshot holds the kernel's 32-bit values.
    std::int64_t frame = 0;
    std::int64_t parity = 0;
    std::int64_t overrun = 0;
    std::int64_t brk = 0;
    std::int64_t bufferOverrun = 0;
    // Bytes the port itself saw marked by the terminal (parity or framing
    // error, break). A driver with counters counts the same bytes under
    // frame, parity or break as well.
    std::int64_t marked = 0;

    // What changed from the snapshot `earlier` to this one; not available
    // unless both are.
    LineCounters since(const LineCounters &earlier) const;
    // Sums another's counts in; the sum is available once any part of it was.
    void add(const LineCounters &other);
    // Each byte lost or received bad once: a marked byte is one the driver's
    // frame, parity or break count may hold too.
    std::int64_t sum() const { return overrun + bufferOverrun + std::max(frame + parity + brk, marked); }
    bool anyErrors() const { return available && (frame || parity || overrun || brk || bufferOverrun || marked); }
    // "frame 0, parity 2, overrun 0, break 0, buffer overrun 0, marked 2" or "not available".
    QString text() const;

    bool operator==(const LineCounters &) const = default;
};
