#pragma once
// Batch mode shows nothing of the run's cells, lines or counters: progress
// comes from the exchange records, so painting costs nothing here.

#include "run/runview.h"

class BatchView : public RunView {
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
    void repaintSwitchCount() override {}
    void showSavedSettingsFound(bool) override {}
    void repaintSweepBaud() override {}
};
