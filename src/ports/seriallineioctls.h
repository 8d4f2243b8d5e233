#pragma once
// The driver calls the serial ports make beyond what Qt SerialPort offers, on
// the descriptor of an open port. The real one talks to the kernel; tests put
// a recording fake in its place, since USB adapters cannot exist here.

#include "ports/linecounters.h"

#include <optional>

class SerialLineIoctls {
public:
    virtual ~SerialLineIoctls() = default;
    // Asks the driver to pass received bytes on at once (ASYNC_LOW_LATENCY).
    // false: the driver has no such setting or refused it.
    virtual bool requestLowLatency(int fd) = 0;
    virtual LineCounters readCounters(int fd) = 0;
    // Has the terminal mark bytes received with a parity or framing error
    // (INPCK, PARMRK) rather than pass them on as good data. false: refused.
    virtual bool markLineErrors(int fd) = 0;
    // The output rate the driver holds, in baud; nothing when it cannot tell.
    virtual std::optional<int> readLineRate(int fd) = 0;
};
