#pragma once
// Batch mode shows nothing of the run's cells, lines or counters: progress
// comes from the exchange records, so painting costs nothing here. What the
// run changes in the setup goes into the batch setup.

#include "batch/batchsetup.h"
#include "run/runview.h"

class BatchView : public RunView {
public:
    explicit BatchView(BatchSetup &setup) : m_setup(setup) {}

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
    // No pump panel, no automatic step: neither is ever reported here.
    void showSweepBaud(std::int32_t) override {}
    void showBaud(const QString &) override {}
    void showLoopStep(std::int32_t) override {}
    void showLoopSwitchingOff() override { m_setup.setLoopSwitching(false); }
    void showOverrideAddress(const QString &text) override { m_setup.setOverrideAddress(text); }
    void showRestoredSetup(const SavedSetup &saved) override { m_setup.restore(saved); }

private:
    BatchSetup &m_setup;
};
