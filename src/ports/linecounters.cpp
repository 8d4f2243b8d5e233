/*
 * Does the arithmetic and wording of line-error counts. Each operation checks the available flag
 * first, so missing counts do not pass for zeros.
 */
#include "ports/linecounters.h"

namespace {
// The kernel's counters are 32 bits wide and wrap; the difference wraps with them.
std::int64_t wrappedDifference(std::int64_t later, std::int64_t earlier) { return std::uint32_t(later - earlier); }
} // namespace

LineCounters LineCounters::since(const LineCounters &earlier) const
{
    if (!available || !earlier.available)
        return {};
    // A kernel counter that went from 4294967295 to 2 gives 3, since the cast keeps the low 32
    // bits of the difference. marked is the port's own 64-bit count and is subtracted plainly.
    return {true,
            wrappedDifference(frame, earlier.frame),
            wrappedDifference(parity, earlier.parity),
            wrappedDifference(overrun, earlier.overrun),
            wrappedDifference(brk, earlier.brk),
            wrappedDifference(bufferOverrun, earlier.bufferOverrun),
            marked - earlier.marked};
}

void LineCounters::add(const LineCounters &other)
{
    if (!other.available)
        return;
    // Start from zeros, so numbers left in an unavailable total do not enter the sum.
    if (!available)
        *this = LineCounters{.available = true};
    frame += other.frame;
    parity += other.parity;
    overrun += other.overrun;
    brk += other.brk;
    bufferOverrun += other.bufferOverrun;
    marked += other.marked;
}

QString LineCounters::text() const
{
    if (!available)
        return QStringLiteral("not available");
    return QStringLiteral("frame %1, parity %2, overrun %3, break %4, buffer overrun %5, marked %6")
        .arg(frame)
        .arg(parity)
        .arg(overrun)
        .arg(brk)
        .arg(bufferOverrun)
        .arg(marked);
}
