/*
 * Finds the device behind a COM number or the I/O ports: a settings entry wins, and a missing or
 * blank one gives a built-in name.
 */
#include "ports/comportmap.h"

#include "settings/inifile.h"

ComPortMap::ComPortMap(QString programDir) : m_programDir(std::move(programDir)) {}

QString ComPortMap::lookup(const QString &key) const
{
    // Read as the settings store reads it, so both agree on odd files.
    const IniFile file(m_programDir + settingsFileName());
    return file.readString(QStringLiteral("PORTS"), key, QString()).trimmed();
}

QString ComPortMap::devicePath(int comNumber) const
{
    const QString mapped = lookup(QStringLiteral("COM%1").arg(comNumber));
    if (!mapped.isEmpty())
        return mapped;
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(comNumber);
#else
    // COM numbers count from 1 and ttyS from 0: COM1 is /dev/ttyS0. The wider type keeps the
    // subtraction from overflowing.
    return QStringLiteral("/dev/ttyS%1").arg(qint64(comNumber) - 1);
#endif
}

QString ComPortMap::ioPortDevice() const
{
    const QString mapped = lookup(QStringLiteral("IOPorts"));
    return mapped.isEmpty() ? QStringLiteral("/dev/port") : mapped;
}
