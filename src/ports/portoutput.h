#pragma once
// The port-output routine: one byte to one processor I/O port, used to select
// the loop through a parallel port. The I/O ports are the device named by
// ComPortMap::ioPortDevice() (normally /dev/port), one byte per address; a
// plain file there takes the writes instead, for tests and the simulator.

#include "ports/comportmap.h"

#include <cstdint>

class PortOutput {
public:
    explicit PortOutput(ComPortMap map);

    // Writes the low 8 bits of value at the address, nothing else. The device
    // is looked up and opened afresh at each call, so an edit of the mapping
    // holds from the next write on. Raises EDeviceError naming the device, the
    // address and the reason when the byte cannot be written there (no access,
    // no device, a negative address or one past the device's end).
    void Out32(std::int32_t address, std::int32_t value);

private:
    ComPortMap m_map;
};
