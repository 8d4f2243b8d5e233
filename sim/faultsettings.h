#pragma once
// The faults the simulated unit applies to its echo.

#include <QString>

struct FaultSettings {
    double dropPercent = 0; // share of echoed bytes left out
    double corruptPercent = 0; // share of echoed bytes changed
    bool silent = false; // answer nothing at all

    bool isClean() const { return dropPercent <= 0 && corruptPercent <= 0 && !silent; }
    // "drops 30% of bytes, corrupts 5% of bytes" or "silent"; empty when clean.
    QString describe() const;
};
