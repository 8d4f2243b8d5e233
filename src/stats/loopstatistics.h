#pragma once
// Per-loop statistics of one run, fed with the engine's exchange records and
// its loop selections; read by the statistics window, the run record and the
// batch reports. Fixed memory: one row per LoopKey (LoopKey::kCount rows) and
// the total, each with its own round-trip histogram. Start a run with reset().
// Not thread-safe: fed and read on the engine's thread.

#include "run/exchangerecord.h"
#include "stats/loopcounters.h"
#include "stats/loopkey.h"

#include <optional>
#include <vector>

class LoopStatistics {
public:
    LoopStatistics();

    void reset();
    void add(const ExchangeRecord &record);
    // The loop was selected (at Start, by the operator, by the automatic step).
    // switched is false when no port selected it.
    void loopSelected(std::int32_t loop, std::int64_t wallClockMs, bool switched = true);

    const LoopCounters &row(LoopKey key) const;
    const LoopCounters &total() const { return m_total; }
    // The rows a table shows, in order: switched loops 1 to 8 always, then
    // "other" and the not-switched rows that were used.
    std::vector<LoopKey> shownRows() const;
    // The loop selected last (the loop under test), none before the first selection.
    std::optional<LoopKey> currentLoop() const { return m_current; }

private:
    std::vector<LoopCounters> m_rows; // indexed by LoopKey::index()
    LoopCounters m_total;
    std::optional<LoopKey> m_current;
};
