#pragma once
// One tested loop of a batch run: its statistics row, how long it ran and the
// verdict from the limits.

#include "stats/loopcounters.h"
#include "stats/loopkey.h"

#include <QString>

struct LoopResult {
    LoopKey key;
    bool reached = false; // the run got to this loop (an interrupted run may not)
    double seconds = 0;
    LoopCounters counters;
    bool passed = false;
    QString reason; // why it failed; empty when it passed

    // "time-out 3, mismatch 1"; empty without errors.
    QString errorKinds() const;
};
