#pragma once
// Selects the loop under test on the unit. Three ways stand behind it: the
// parallel port's data lines, a frame on the loop COM port, or none (the
// technician set the loop by hand). One of each lives as long as the run's
// loop policy, which uses the one the setup names at each selection.

#include <QString>
#include <cstdint>
#include <functional>

// One line of the run's log, as the selection goes.
using LoopLogLine = std::function<void(const QString &line)>;

class LoopSelector {
public:
    virtual ~LoopSelector() = default;
    // Selects loop n (1 to 8). Raises the port's error when a write fails;
    // the writes before it have been made.
    virtual void select(std::int32_t n) = 0;
    // Whether a port selects the loop; false for none.
    virtual bool switches() const = 0;
    // Its role in the run record: "port output", "loop port", or empty.
    virtual QString role() const = 0;
    // The device that carried the writes (or was to): "/dev/parport0",
    // "COM2 /dev/ttyUSB1"; empty when none is used.
    virtual QString device() const = 0;
    // Another way takes over: lets go of what this one still holds open.
    virtual void release() {}
};
