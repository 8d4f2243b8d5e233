/*
 * Checks I/O port addresses and words the errors about them, giving each address in decimal and in
 * hexadecimal.
 */
#include "ports/portoutput.h"

#include <cstring>

namespace {
// The cast shows a negative address as its 32 bits: 888 gives 378 and -1 gives FFFFFFFF.
QString hexAddress(std::int32_t address) { return QString::number(quint32(address), 16).toUpper(); }
} // namespace

void checkIoPortAddress(std::int32_t address)
{
    if (address < 0 || address > kLastIoPort)
        throw EDeviceError(
            QStringLiteral("I/O port address %1 (%2h) is outside 0 to FFFFh").arg(address).arg(hexAddress(address)));
}

EDeviceError ioPortWriteError(const QString &device, std::int32_t address, const QString &reason)
{
    // The last three texts go in with one call, so a "%1" inside a device name or reason is not
    // taken for a place to fill.
    return EDeviceError(QStringLiteral("Cannot write I/O port %1 (%2h) on %3: %4")
                            .arg(address)
                            .arg(hexAddress(address), device, reason));
}

QString systemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }
