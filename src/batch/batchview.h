#pragma once
// Batch mode shows nothing of the run's cells, lines or counters: progress
// comes from the exchange records, so painting costs nothing here. What the
// run changes in the setup goes into the batch setup (no pump panel and no
// automatic step: neither the sweep's baud nor a loop step is ever reported).

#include "batch/batchsetup.h"
#include "run/silentview.h"

class BatchView : public SilentView {
public:
    explicit BatchView(BatchSetup &setup) : m_setup(setup) {}

    void showLoopSwitchingOff() override { m_setup.setLoopSwitching(false); }
    void showOverrideAddress(const QString &text) override { m_setup.setOverrideAddress(text); }
    void showRestoredSetup(const SavedSetup &saved) override { m_setup.restore(saved); }

private:
    BatchSetup &m_setup;
};
