#pragma once
// The port-output routine Out32: one byte to one processor I/O port, used to
// select the loop through a parallel port. The window holds one; tests put in
// a recorder of their own.

#include "core/errors.h"

#include <QString>
#include <cstdint>

class PortOutput {
public:
    virtual ~PortOutput() = default;
    // Writes the low 8 bits of value at the address. Raises EDeviceError
    // naming the device, the address and the reason when it cannot.
    virtual void Out32(std::int32_t address, std::int32_t value) = 0;
    // The device that took (or was to take) the last write, "/dev/parport0";
    // empty before the first.
    virtual QString device() const { return {}; }
};

// The processor's I/O ports run from 0 to FFFFh.
constexpr std::int32_t kLastIoPort = 0xFFFF;

// Raises an error naming the address when it lies outside 0 to FFFFh.
void checkIoPortAddress(std::int32_t address);

// The one wording of a failed write, whichever device carried it.
EDeviceError ioPortWriteError(const QString &device, std::int32_t address, const QString &reason);

// The system's text for an error number.
QString systemReason(int error);
