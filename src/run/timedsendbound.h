#pragma once
// The bound of the timed send's wait: a little longer than the latest moment
// the timer trigger can fire, (Delay + 1) ticks of 55 ms. Elapsed time is taken
// on the 32-bit millisecond tick count modulo 2^32, so a wrap does no harm.

#include <QtGlobal>
#include <algorithm>
#include <cstdint>

constexpr std::int64_t timedSendBoundMs(std::int32_t delay)
{
    return std::max<std::int64_t>(150, 56 * (std::int64_t(delay) + 1));
}

constexpr quint32 ticksElapsed(quint32 start, quint32 now) { return now - start; }
