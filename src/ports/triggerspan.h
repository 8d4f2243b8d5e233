#pragma once
// Timer triggers count in ticks of 55 ms on a clock that ticks for everybody:
// a span of Ticks starts at the next tick boundary, so it ends between Ticks
// and Ticks + 1 ticks after it was armed.

#include <cstdint>

constexpr std::int64_t kTickMs = 55;

// Milliseconds from nowMs until a span of `ticks` armed at nowMs ends.
constexpr std::int64_t triggerSpanMs(std::int64_t nowMs, int ticks)
{
    const std::int64_t boundary = (nowMs / kTickMs + 1) * kTickMs;
    return boundary + std::int64_t(ticks < 0 ? 0 : ticks) * kTickMs - nowMs;
}

// The timer interval to arm at nowNs (nanoseconds on the same clock) so the
// span ends on its tick boundary: rounded down to whole milliseconds, as a
// timer never fires early, so it lands within a millisecond before the
// boundary instead of up to a millisecond after it.
constexpr std::int64_t triggerTimerMs(std::int64_t nowNs, int ticks)
{
    const std::int64_t nowMs = nowNs / 1000000;
    const std::int64_t endNs = (nowMs + triggerSpanMs(nowMs, ticks)) * 1000000;
    return (endNs - nowNs) / 1000000;
}
