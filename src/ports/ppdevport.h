#pragma once
// One parallel port through the kernel's ppdev driver (/dev/parport<N>, group
// lp on Debian, no capability needed). The port is claimed once, at opening,
// and kept until this object goes: the claim restores the port's saved state,
// which itself writes the control register (0Ch), so claiming at every write
// would put that value on the lines between the writes.

#include "ports/parallelportlock.h"

#include <QString>
#include <cstdint>
#include <memory>

class PpdevCalls;

class PpdevPort {
public:
    // Opens the device, claims the port and sets its data lines to output.
    // address: the I/O port the caller was writing, for the message. Raises
    // EDeviceError naming the device, the address, the reason and its fix.
    // lock: this program's lock on the port, kept as long as the claim.
    PpdevPort(PpdevCalls &calls, QString device, std::int32_t address,
              std::unique_ptr<ParallelPortLock> lock = {});
    // Releases the port and closes the device.
    ~PpdevPort();
    PpdevPort(const PpdevPort &) = delete;
    PpdevPort &operator=(const PpdevPort &) = delete;

    // The registers, written as given (the lines the hardware inverts are
    // inverted at the connector, as with a direct write of the I/O port).
    void writeControl(std::int32_t address, std::uint8_t value);
    void writeData(std::int32_t address, std::uint8_t value);

    const QString &device() const { return m_device; }

private:
    void writeRegister(unsigned long request, std::int32_t address, std::uint8_t value);
    [[noreturn]] void failOpened(std::int32_t address, const QString &what, int error);

    std::unique_ptr<ParallelPortLock> m_lock; // let go after the release
    PpdevCalls &m_calls;
    QString m_device;
    int m_fd = -1;
};
