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
