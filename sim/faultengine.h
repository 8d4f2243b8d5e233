#pragma once
// Decides, byte by byte, what a faulty unit does to its echo. Seeded, so a
// run with the same seed and the same traffic makes the same faults.

#include "faultsettings.h"

#include <QByteArray>

#include <random>

class FaultEngine {
public:
    explicit FaultEngine(quint64 seed);

    struct Result {
        QByteArray out;
        int dropped = 0;
        int corrupted = 0;
        int unchanged = 0;
    };
    // Drop and corrupt shares of `faults` applied to each byte of `in`
    // (silence is the caller's business). A corrupted byte never equals the original.
    Result apply(const QByteArray &in, const FaultSettings &faults);
    // True with the given share (0 to 100); draws nothing for 0 or 100.
    bool chance(double percent);

private:
    std::mt19937_64 m_rng; // fully specified by the standard: the same on every platform
};
