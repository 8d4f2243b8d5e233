#pragma once
// Which operating-system device stands behind a COM number and behind the
// processor I/O ports. Read from section "PORTS" of the settings file in the
// program's directory (only the Serial Ports dialog writes it, through
// SerialPortCatalog):
//   COM<n>=<device>     COM n; without the key /dev/ttyS<n-1> (COM<n> on Windows)
//   IOPorts=<device>    the I/O-port device; without the key /dev/port
// The file is read at each lookup, so an edit takes effect at the next opening.

#include <QString>

class ComPortMap {
public:
    // programDir ends with the path separator.
    explicit ComPortMap(QString programDir);

    QString devicePath(int comNumber) const;
    QString ioPortDevice() const;
    const QString &programDir() const { return m_programDir; }

    static QString settingsFileName() { return QStringLiteral("Vodrik2.INI"); }

private:
    QString lookup(const QString &key) const;
    QString m_programDir;
};
