#include "ports/linecounters.h"

LineCounters LineCounters::since(const LineCounters &earlier) const
{
    if (!available || !earlier.available)
        return {};
    // The kernel's counters are unsigned and wrap; the difference wraps with them.
    return {true,
            frame - earlier.frame,
            parity - earlier.parity,
            overrun - earlier.overrun,
            brk - earlier.brk,
            bufOverrun - earlier.bufOverrun};
}

QString LineCounters::text() const
{
    if (!available)
        return QStringLiteral("not available");
    return QStringLiteral("frame %1, parity %2, overrun %3, break %4, buffer overrun %5")
        .arg(frame)
        .arg(parity)
        .arg(overrun)
        .arg(brk)
        .arg(bufOverrun);
}
