/*
 * Builds a repeatable run by feeding synthetic exchanges into LoopStatistics on one running
 * millisecond clock, after a reset so that earlier contents don't count.
 */
#include "statisticsfixture.h"

#include "support/syntheticrun.h"

ExchangeRecord KnownRun::exchange(std::int32_t loop, bool switched, bool pass, std::int64_t atMs,
                                  std::int64_t roundTripUs)
{
    SyntheticExchange e(loop, pass ? ExchangeOutcome::Pass : ExchangeOutcome::TimeOut);
    // The send time and round trip are scaled from ms and µs to nanoseconds, so 40 µs becomes
    // 40'000.
    e.switched(switched).sentAt(atMs * 1'000'000).at(atMs).finishedAfter(2'000'000);
    if (pass)
        e.reply(roundTripUs * 1000);
    return e;
}

void KnownRun::fill(LoopStatistics &statistics)
{
    statistics.reset();
    std::int64_t now = kStartMs;
    statistics.loopSelected(2, now, false);
    statistics.add(exchange(2, false, true, now));
    for (std::int32_t loop = 1; loop <= 8; ++loop) {
        now += 1000;
        statistics.loopSelected(loop, now);
        // Only the faulty loop's round trips vary, cycling from 40 to 59 µs.
        for (std::int64_t i = 0; i < kPassesPerLoop; ++i)
            statistics.add(exchange(loop, true, true, ++now, kRoundTripUs + (loop == kFaultyLoop ? i % 20 : 0)));
        if (loop == kFaultyLoop)
            for (std::int64_t i = 0; i < kFaultyTimeOuts; ++i)
                statistics.add(exchange(loop, true, false, ++now));
    }
    // Stepping ended on loop 8, so loop 5 is selected again.
    statistics.loopSelected(kFaultyLoop, ++now);
}
