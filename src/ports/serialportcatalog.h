#pragma once
// The machine's serial devices with the COM numbers section "PORTS" of
// Vodrik2.INI gives them, for the port picker and a port listing; and the one
// change made there: a COM number assigned to a device.
//
// The system's list (read from sysfs without opening any device; it leaves
// out pseudo-terminals) is joined with every device named in PORTS, so the
// simulator's pseudo-terminals show, and a name whose device is gone shows as
// missing. A device is busy while a process of this user holds it open or a
// serial lock file names a live process (Qt and the common terminal programs
// write one); a port this program holds is listed, as busy.
//
// An adapter with no serial number of its own, or one another adapter of the
// same kind shares (CH340 has none, many CP2102 boards say "0001"), gets the
// same /dev/serial/by-id name as its twin, and only one of them has the link
// at a time: such an adapter is named by its /dev/serial/by-path link, which
// holds for the USB socket it is plugged into.

#include "ports/comportmap.h"
#include "ports/serialportentry.h"

#include <QList>
#include <QMap>
#include <QStringList>
#include <functional>

class SerialPortCatalog {
public:
    // What the system lists: device, description, manufacturer, serial number
    // and vendor:product filled in; the rest is the catalog's.
    using SystemPorts = std::function<QList<SerialPortEntry>()>;

    struct Roots {
        QString sys = QStringLiteral("/sys");
        QString dev = QStringLiteral("/dev");
        QString proc = QStringLiteral("/proc");
        QStringList lockDirs = {QStringLiteral("/var/lock"), QStringLiteral("/run/lock"), QStringLiteral("/tmp"),
                                QStringLiteral("/var/tmp")};
    };

    static constexpr int kHighestComNumber = 255;

    explicit SerialPortCatalog(ComPortMap map);
    // systemPorts: null for the devices sysfs under roots.sys shows.
    SerialPortCatalog(ComPortMap map, SystemPorts systemPorts, Roots roots);

    QList<SerialPortEntry> list();

    // Writes COM<comNumber>=<the entry's name to write> into PORTS with the
    // settings file's safe write. Raises for a number out of 1..255 or a file
    // that cannot be written; the file is then as it was.
    void assign(int comNumber, const SerialPortEntry &entry);

private:
    const QMap<int, QString> &namedPorts();
    // Device node -> its link in /dev/serial/<kind> (by-id, by-path).
    QMap<QString, QString> serialLinks(const QString &kind) const;
    bool lockedByLiveProcess(const QString &device) const;

    ComPortMap m_map;
    SystemPorts m_systemPorts;
    Roots m_roots;
    // PORTS as last read, and the file's state then: the section is read again
    // only after the file changed.
    QMap<int, QString> m_named;
    QByteArray m_namedStamp;
};
