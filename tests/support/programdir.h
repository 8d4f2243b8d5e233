#pragma once
// A temporary program directory for one test: the settings file "Vodrik2.INI"
// with its PORTS section lives here, so the real port layer maps COM numbers
// to the test's pseudo-terminals.

#include <QString>
#include <QTemporaryDir>

class ProgramDir {
public:
    ProgramDir();
    // The directory with its trailing separator, as the program passes it on.
    QString path() const;
    QString filePath(const QString &name) const;
    // Writes the whole file (replacing it).
    void writeFile(const QString &name, const QByteArray &contents) const;
    QByteArray readFile(const QString &name) const;
    // Writes the file the way zqx-sim makes its I/O-port stand-in (the only
    // plain file the port layer writes into) and returns its path.
    QString writeIoPortStandIn(const QString &name) const;
    // Writes "[PORTS]" with COM<n>=<device> lines, and IOPorts=<file> when given,
    // into Vodrik2.INI (replacing it).
    void mapPorts(const QList<QPair<int, QString>> &comDevices, const QString &ioPortsFile = {}) const;

private:
    QTemporaryDir m_dir;
};
