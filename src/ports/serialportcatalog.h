#pragma once
// The machine's serial devices with the COM numbers section "PORTS" of
// Vodrik2.INI gives them, for the port picker and a port listing; and the one
// change made there: a COM number assigned to a device.
//
// The system's list (Qt's, which leaves out pseudo-terminals) is joined with
// every device named in PORTS, so the simulator's pseudo-terminals show, and a
// name whose device is gone shows as missing. A device is busy while a
// process of this user holds it open or a serial lock file names a live
// process (Qt and the common terminal programs write one).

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
        QString dev = QStringLiteral("/dev");
        QString proc = QStringLiteral("/proc");
        QStringList lockDirs = {QStringLiteral("/var/lock"), QStringLiteral("/run/lock"), QStringLiteral("/tmp"),
                                QStringLiteral("/var/tmp")};
    };

    static constexpr int kHighestComNumber = 255;

    explicit SerialPortCatalog(ComPortMap map);
    SerialPortCatalog(ComPortMap map, SystemPorts systemPorts, Roots roots);

    QList<SerialPortEntry> list();

    // Writes COM<comNumber>=<the entry's name to write> into PORTS with the
    // settings file's safe write. Raises for a number out of 1..255 or a file
    // that cannot be written; the file is then as it was.
    void assign(int comNumber, const SerialPortEntry &entry);

    static QList<SerialPortEntry> qtSystemPorts();

private:
    const QMap<int, QString> &namedPorts();
    QMap<QString, QString> byIdNames() const;
    bool lockedByLiveProcess(const QString &device) const;

    ComPortMap m_map;
    SystemPorts m_systemPorts;
    Roots m_roots;
    // PORTS as last read, and the file's state then: the section is read again
    // only after the file changed.
    QMap<int, QString> m_named;
    QByteArray m_namedStamp;
};
