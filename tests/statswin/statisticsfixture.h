#pragma once
// Statistics of a known run, as the faulty-loop demo leaves them: loops 1 to
// 8 stepped through automatically, each with its exchanges, loop 5 dropping
// about every third reply; and one exchange on loop 2 before switching was on.

#include "stats/loopstatistics.h"

#include <cstdint>

struct KnownRun {
    static constexpr std::int64_t kStartMs = 1'714'567'890'000; // 2024-05-01 12:51:30 UTC
    static constexpr std::int64_t kPassesPerLoop = 1500;
    static constexpr std::int64_t kFaultyLoop = 5;
    static constexpr std::int64_t kFaultyTimeOuts = 500;
    static constexpr std::int64_t kRoundTripUs = 40; // below 64 µs the histogram is exact

    // Fills statistics; the loop under test is left at kFaultyLoop.
    static void fill(LoopStatistics &statistics);
    // One exchange of one byte: a pass with its reply after roundTripUs, or a time-out.
    static ExchangeRecord exchange(std::int32_t loop, bool switched, bool pass, std::int64_t atMs,
                                   std::int64_t roundTripUs = kRoundTripUs);
};
