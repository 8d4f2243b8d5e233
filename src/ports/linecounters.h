#pragma once
// The kernel's line-error counters of a serial port (TIOCGICOUNT): bytes
// received with a framing or parity error, bytes lost to a receiver overrun or
// a full receive buffer, and breaks. A driver without counters (pseudo-
// terminals, some USB chips) gives a snapshot that is not available: such a
// port has no counts, which is not the same as counts of zero.

#include <QString>
#include <cstdint>

struct LineCounters {
    bool available = false;
    std::uint32_t frame = 0;
    std::uint32_t parity = 0;
    std::uint32_t overrun = 0;
    std::uint32_t brk = 0;
    std::uint32_t bufOverrun = 0;

    // What changed from `earlier` to this snapshot; not available unless both are.
    LineCounters since(const LineCounters &earlier) const;
    bool anyErrors() const { return available && (frame || parity || overrun || brk || bufOverrun); }
    // "frame 0, parity 2, overrun 0, break 0, buffer overrun 0" or "not available".
    QString text() const;

    bool operator==(const LineCounters &) const = default;
};
