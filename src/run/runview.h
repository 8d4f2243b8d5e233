#pragma once
// What the run shows. The window paints it (coalescing frames where it may);
// the batch front end ignores most of it.

#include "run/runstate.h"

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
    // visible; the count reaches the screen at once.
    virtual void showSwitchCounters() = 0;
    virtual void repaintSwitchCount() = 0;
    // At creation: no saved setup to restore from.
    virtual void showSavedSettingsFound(bool found) = 0;
    // The sweep changed the baud rate: the two boxes reach the screen at once.
    virtual void repaintSweepBaud() = 0;
};
