#pragma once
// How an exchange's outcome counts, written once for every place that
// counts: the window's counters (nPassCount, nErrorCount) as the operator
// has always read them, and the statistics and the run record. They differ
// in two places, on purpose:
//   - a decoded pump reply passes the exchange in the statistics, but the
//     pass counter stands still (the pump panel shows its state instead);
//   - a block the output queue had no room for is an error of the loop in
//     the statistics, but neither counter moves (nothing went on the wire).
// An abandoned wait has no verdict anywhere.

#include "run/exchangerecord.h"

struct ExchangeTally {
    // The window's counters.
    bool passCounter = false;
    bool errorCounter = false;
    // The statistics: a verdict, and which.
    bool statisticsPass = false;
    bool statisticsError = false;
    bool verdict() const { return statisticsPass || statisticsError; }
    // Counted in the statistics but not on the window's counters.
    bool passNotOnCounter() const { return statisticsPass && !passCounter; }
    bool errorNotOnCounter() const { return statisticsError && !errorCounter; }
};

ExchangeTally tallyOf(ExchangeMode mode, ExchangeOutcome outcome);
