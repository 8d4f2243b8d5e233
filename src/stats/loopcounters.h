#pragma once
// The counts of one statistics row (a loop, or the run's total), by the rule
// in run/countingrule.h that the window's counters follow too.
//
// exchanges = passes + errors: every exchange that reached a verdict. The
// errors are split by kind; "not sent" (no room in the output queue) is an
// error of the loop, although the window's counters leave it out. An
// abandoned exchange (Stop, Close, the trigger replaced while waiting) has no
// verdict: it counts as neither pass nor error and not as an exchange, only
// under "abandoned", so a Stop never changes a loop's error rate. Its bytes
// still count, they were on the wire.

#include "ports/linecounters.h"
#include "run/exchangerecord.h"
#include "stats/roundtriphistogram.h"

#include <cstdint>
#include <optional>

struct LoopCounters {
    std::int64_t exchanges = 0;
    std::int64_t passes = 0;
    std::int64_t errors = 0;
    std::int64_t timeOuts = 0;
    std::int64_t mismatches = 0;
    std::int64_t shortReplies = 0;
    std::int64_t notSent = 0;
    std::int64_t abandoned = 0;
    // Verdicts the window's counters did not take (a decoded pump reply, a
    // block not sent): passes - passesNotOnCounter is what nPassCount gained.
    std::int64_t passesNotOnCounter = 0;
    std::int64_t errorsNotOnCounter = 0;
    std::int64_t bytesSent = 0;
    std::int64_t bytesReceived = 0;
    // Send to reply taken, every exchange that took a reply (abandoned ones too).
    RoundTripHistogram roundTrip;
    // Line errors summed over the exchanges that carried the driver's counts;
    // not available until one did.
    LineCounters lineErrors;
    // Wall clock, ms since the epoch.
    std::optional<std::int64_t> firstErrorMs;
    std::optional<std::int64_t> lastErrorMs;
    std::optional<std::int64_t> firstSelectedMs;
    std::optional<std::int64_t> lastSelectedMs;
    std::int64_t timesSelected = 0;

    void add(const ExchangeRecord &record);
    void noteSelected(std::int64_t wallClockMs);
    // Folds another row in (the run's total over its loops).
    void merge(const LoopCounters &other);
    // Anything happened on this row: an exchange, an abandoned one, a selection.
    bool used() const { return exchanges != 0 || abandoned != 0 || timesSelected != 0; }
    // errors / exchanges in percent; none without exchanges.
    std::optional<double> errorRatePercent() const;
};
