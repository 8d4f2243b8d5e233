#pragma once
// The parallel ports the kernel's parport driver knows, with the I/O address
// of each one's registers, as /proc/sys/dev/parport/parport<N>/base-addr
// reports it (its first number, decimal).

#include <QList>
#include <QString>
#include <optional>

struct KernelParallelPort {
    int number = 0; // N of parport<N> and /dev/parport<N>
    qint64 base = 0; // the data register; status at base + 1, control at base + 2
};

// The ports under procRoot ("/proc" on a running system), by number. A port
// whose base-addr is missing or unreadable is left out. No value when the
// kernel has no parport directory at all (no parport driver loaded).
std::optional<QList<KernelParallelPort>> kernelParallelPorts(const QString &procRoot);

// Who holds parport<number> now, as
// <procRoot>/sys/dev/parport/parport<number>/devices/active names it ("lp0",
// "ppdev0" for any program using /dev/parport0); empty when nobody does or the
// file cannot be read.
QString parallelPortHolder(const QString &procRoot, int number);
