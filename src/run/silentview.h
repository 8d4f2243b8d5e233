#pragma once
// A front end that paints nothing: batch mode, and the tests' front ends.
// It shows none of the run's cells, lines or counters; what the run changes
// in the setup each such front end takes over where it keeps its setup.

#include "run/runview.h"

class SilentView : public RunView {
public:
    void log(const QString &) override {}
    void showRunState(RunState) override {}
    void showCounters(std::int32_t, std::int32_t) override {}
    void showTransmitCell(std::int32_t, const QString &) override {}
    void showReceiveCell(std::int32_t, const QString &) override {}
    void showTransmitString(const QString &) override {}
    void clearReceiveString() override {}
    void appendReceiveString(const QString &) override {}
    void finishReceiveString() override {}
    void showDisplayMode(bool) override {}
    void showSwitchCounters() override {}
    void showSavedSettingsFound(bool) override {}
    void showSwitchCount(std::int32_t) override {}
    void showSweepBaud(std::int32_t) override {}
    void showBaud(const QString &) override {}
    void showLoopStep(std::int32_t) override {}
    void showLoopSwitchingOff() override {}
    void showOverrideAddress(const QString &) override {}
    void showRestoredSetup(const SavedSetup &) override {}
};
