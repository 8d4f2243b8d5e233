#pragma once
// The faults of one loop, given as --loop-fault LOOP:drop=PCT,corrupt=PCT,silent.
// While its loop is selected the shares it names take the place of the global
// ones and its silence adds to the global one.

#include "faultsettings.h"

#include <QString>

#include <optional>

struct LoopFault {
    int loop = 0;
    std::optional<double> dropPercent;
    std::optional<double> corruptPercent;
    bool silent = false;

    // Parses "5:drop=30", "5:corrupt=2.5,silent"; nullopt and *error on bad text.
    static std::optional<LoopFault> parse(const QString &text, QString *error);
    // Adds what `other` names (same loop) to this one.
    void merge(const LoopFault &other);
    FaultSettings applyTo(const FaultSettings &global) const;
};
