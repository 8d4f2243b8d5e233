#pragma once
// The processor's I/O ports as a device of one byte per address: /dev/port,
// or a plain file standing in for it (tests, the simulator). Needs
// CAP_SYS_RAWIO for /dev/port; the way around it is ppdev (PpdevPort).

#include <QString>
#include <cstdint>

class IoPortDevice {
public:
    explicit IoPortDevice(QString device) : m_device(std::move(device)) {}

    // Opens the device, writes the low 8 bits of value at the address and
    // closes it again. Raises EDeviceError naming the device, the address and
    // the reason (no access, no device, a negative address or one past the
    // device's end).
    void write(std::int32_t address, std::int32_t value) const;

    const QString &device() const { return m_device; }

private:
    QString m_device;
};
