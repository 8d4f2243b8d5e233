#pragma once
// Timer triggers count in ticks of 55 ms on a clock that ticks for everybody:
// a span of Ticks starts at the next tick boundary, so it ends between Ticks
// and Ticks + 1 ticks after it was armed.

#include <algorithm>
#include <cstdint>

constexpr std::int64_t kTickMs = 55;

// A timer's event runs up to about a millisecond after its interval (the
// event loop waits in whole milliseconds, then has to be scheduled). Armed
// this close to either end of its span, the span's end is moved inwards by
// these margins so the event still runs inside the span.
constexpr std::int64_t kSpanEarlyMarginNs = 2000000;
constexpr std::int64_t kSpanLateMarginNs = 5000000;

// Milliseconds from nowMs until a span of `ticks` armed at nowMs ends.
constexpr std::int64_t triggerSpanMs(std::int64_t nowMs, int ticks)
{
    const std::int64_t boundary = (nowMs / kTickMs + 1) * kTickMs;
    return boundary + std::int64_t(ticks < 0 ? 0 : ticks) * kTickMs - nowMs;
}

// The timer interval to arm at nowNs (nanoseconds on the same clock) so the
// span ends on its tick boundary: rounded down to whole milliseconds, as a
// timer never fires early, so it lands within a millisecond before the
// boundary instead of up to a millisecond after it. Near either end of the
// span the interval keeps the margins above, so the late event still falls
// between Ticks and Ticks + 1 ticks after arming.
constexpr std::int64_t triggerTimerMs(std::int64_t nowNs, int ticks)
{
    const std::int64_t tickNs = kTickMs * 1000000;
    const std::int64_t span = std::int64_t(ticks < 0 ? 0 : ticks);
    const std::int64_t boundaryNs = (nowNs / tickNs + 1 + span) * tickNs;
    const std::int64_t earliestNs = span * tickNs + kSpanEarlyMarginNs;
    const std::int64_t latestNs = (span + 1) * tickNs - kSpanLateMarginNs;
    const std::int64_t intervalNs = std::clamp(boundaryNs - nowNs, earliestNs, latestNs);
    return intervalNs / 1000000;
}
