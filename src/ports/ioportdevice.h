#pragma once
// The processor's I/O ports as a device of one byte per address: /dev/port,
// or a file that zqx-sim made to stand in for it (tests, the simulator).
// Needs CAP_SYS_RAWIO for /dev/port; the way around it is ppdev (PpdevPort).

#include <QByteArray>
#include <QString>
#include <cstdint>

class IoPortDevice {
public:
    // A plain file takes the device's place only when it plainly is a
    // stand-in: exactly kStandInPorts bytes, one per address, followed by
    // standInMark() and nothing else. The settings file names the device and
    // the operators' group may write it, so any other file is refused rather
    // than letting a loop switch write into a file of the system or a user.
    static constexpr qint64 kStandInPorts = 65536;
    static QByteArray standInMark()
    {
        return QByteArrayLiteral("\nzqx-sim: the 65536 bytes above stand in for the I/O ports\n");
    }
    // What zqx-sim writes into a new stand-in: every port 0, then the mark.
    static QByteArray newStandIn() { return QByteArray(kStandInPorts, '\0') + standInMark(); }

    explicit IoPortDevice(QString device) : m_device(std::move(device)) {}

    // Opens the device, writes the low 8 bits of value at the address and
    // closes it again. Raises EDeviceError naming the device, the address and
    // the reason (no access, no device, neither /dev/port nor a stand-in, a
    // negative address or one past the device's end).
    void write(std::int32_t address, std::int32_t value) const;

    const QString &device() const { return m_device; }

    // Opens the kernel's I/O-port device while the process still holds the
    // right to (a capability it drops before anything else runs); every
    // later write to the port device goes through this descriptor. False
    // when it could not be opened (no right, no device): writes then open
    // the device as usual.
    static bool openPortDeviceAhead(const QString &device = QStringLiteral("/dev/port"));

private:
    QString m_device;
};
