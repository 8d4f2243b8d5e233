#pragma once
// What the run shows. The window paints it (coalescing frames where it may);
// the batch front end ignores most of it.

#include "run/runstate.h"

struct SavedSetup;

#include <QString>
#include <cstdint>

class RunView {
public:
    virtual ~RunView() = default;

    virtual void log(const QString &line) = 0;
    virtual void showRunState(RunState state) = 0;
    // The counters after an idle step: errors, then passes.
    virtual void showCounters(std::int32_t errors, std::int32_t passes) = 0;

    // Single-character mode: cell n, 1 to 26.
    virtual void showTransmitCell(std::int32_t n, const QString &text) = 0;
    virtual void showReceiveCell(std::int32_t n, const QString &text) = 0;
    // String mode. The receive line grows one character at a time and each
    // step reaches the screen before the next, so the operator sees it grow.
    virtual void showTransmitString(const QString &text) = 0;
    virtual void clearReceiveString() = 0;
    virtual void appendReceiveString(const QString &text) = 0;
    // The last step of the receive line was shown.
    virtual void finishReceiveString() = 0;
    // Cells (single-character mode, emptied) or string lines (string mode).
    virtual void showDisplayMode(bool stringMode) = 0;

    // Loop switching through the loop COM port: the switch counters become
    // visible.
    virtual void showSwitchCounters() = 0;
    // At creation: no saved setup to restore from.
    virtual void showSavedSettingsFound(bool found) = 0;

    // What the run changed in the setup. The front end shows it, and its
    // setup answers the new value from then on.
    //
    // A loop COM port switch went out: the switches so far, at once on the
    // screen.
    virtual void showSwitchCount(std::int32_t count) = 0;
    // The pump sweep's next baud rate, for the pump panel and the test port
    // alike: both reach the screen at once.
    virtual void showSweepBaud(std::int32_t baud) = 0;
    // The test port's baud rate, as the pump panel's "Test" takes it over.
    virtual void showBaud(const QString &text) = 0;
    // The automatic switch stepped to the next loop.
    virtual void showLoopStep(std::int32_t loop) = 0;
    // A loop selection failed: loop switching is off.
    virtual void showLoopSwitchingOff() = 0;
    // The parallel port's base address from the settings, at creation.
    virtual void showOverrideAddress(const QString &text) = 0;
    // The setup saved at the last Start, restored. Its string mode takes
    // effect through the run (the display is switched as by the operator's
    // click), not through the front end.
    virtual void showRestoredSetup(const SavedSetup &setup) = 0;
};
