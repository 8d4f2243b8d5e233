/*
 * Keeps one test's files in a temporary directory that goes away with the object, and writes there
 * the settings text that ties COM numbers to devices. Every write replaces the whole file, so a
 * second mapPorts drops the mappings of the first.
 */
#include "support/programdir.h"

#include "ports/ioportdevice.h"

#include <QFile>

ProgramDir::ProgramDir() = default;

QString ProgramDir::path() const { return m_dir.path() + u'/'; }

QString ProgramDir::filePath(const QString &name) const { return m_dir.filePath(name); }

void ProgramDir::writeFile(const QString &name, const QByteArray &contents) const
{
    QFile f(filePath(name));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(contents);
}

QByteArray ProgramDir::readFile(const QString &name) const
{
    QFile f(filePath(name));
    // A file that cannot be opened reads as empty, so a missing file and an empty one look alike.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString ProgramDir::writeIoPortStandIn(const QString &name) const
{
    writeFile(name, IoPortDevice::newStandIn());
    return filePath(name);
}

void ProgramDir::mapPorts(const QList<QPair<int, QString>> &comDevices, const QString &ioPortsFile) const
{
    QByteArray text = "[PORTS]\n";
    for (const auto &[com, device] : comDevices)
        text += "COM" + QByteArray::number(com) + '=' + device.toLocal8Bit() + '\n';
    if (!ioPortsFile.isEmpty())
        text += "IOPorts=" + ioPortsFile.toLocal8Bit() + '\n';
    writeFile(QStringLiteral("Vodrik2.INI"), text);
}
