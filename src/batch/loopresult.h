#pragma once
// One tested loop of a batch run: its statistics row as it stood when the
// loop ended (every exchange on it judged), how long it ran and the verdict.

#include "stats/loopcounters.h"
#include "stats/loopkey.h"

#include <QString>

struct LoopResult {
    enum class Kind {
        Passed, // within its limits
        Failed, // over its limits: a fault of the unit
        BenchError, // cut short by the bench (a lost port, a failed loop selection, a signal)
        NotRun, // the run never got to it
    };
    LoopKey key;
    Kind kind = Kind::NotRun;
    double seconds = 0;
    LoopCounters counters;
    QString reason; // why it did not pass; empty when it passed

    bool passed() const { return kind == Kind::Passed; }
    bool ran() const { return kind != Kind::NotRun; }
    // "time-out 3, mismatch 1"; empty without errors.
    QString errorKinds() const;
};
