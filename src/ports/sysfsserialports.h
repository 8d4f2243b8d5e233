#pragma once
// The machine's serial devices as the kernel shows them in sysfs, read without
// opening any device: opening a port to probe it raises and drops its modem
// lines (DTR, RTS) and fails on a port some program holds, which would then
// drop out of the list. A tty counts when it has a device behind it (virtual
// consoles and pseudo-terminals have none) and, for a serial-core port, when
// a UART answered at boot (its "type" is not 0: the sixteen ttyS the 8250
// driver always makes are mostly empty). USB adapters get their description,
// maker, serial number and vendor:product from the USB device above them.

#include "ports/serialportentry.h"

#include <QList>
#include <QString>

// sysRoot stands for /sys, devRoot for /dev. Sorted by device path.
QList<SerialPortEntry> sysfsSerialPorts(const QString &sysRoot, const QString &devRoot);
