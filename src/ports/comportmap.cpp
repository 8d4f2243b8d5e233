#include "ports/comportmap.h"

#include <SimpleIni.h>

#include <QFile>

ComPortMap::ComPortMap(QString programDir) : m_programDir(std::move(programDir)) {}

QString ComPortMap::lookup(const QString &key) const
{
    QFile file(m_programDir + settingsFileName());
    // The settings file is a few hundred bytes; anything huge is not ours to parse.
    constexpr qint64 kMaxSettingsFile = 4 * 1024 * 1024;
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxSettingsFile)
        return {};
    const QByteArray data = file.readAll();
    CSimpleIniA ini;
    ini.SetUnicode(false);
    ini.SetMultiKey(false);
    if (ini.LoadData(data.constData(), size_t(data.size())) < 0)
        return {};
    const char *value = ini.GetValue("PORTS", key.toLatin1().constData(), nullptr);
    return value ? QString::fromLocal8Bit(value).trimmed() : QString();
}

QString ComPortMap::devicePath(int comNumber) const
{
    const QString mapped = lookup(QStringLiteral("COM%1").arg(comNumber));
    if (!mapped.isEmpty())
        return mapped;
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(comNumber);
#else
    return QStringLiteral("/dev/ttyS%1").arg(qint64(comNumber) - 1);
#endif
}

QString ComPortMap::ioPortDevice() const
{
    const QString mapped = lookup(QStringLiteral("IOPorts"));
    return mapped.isEmpty() ? QStringLiteral("/dev/port") : mapped;
}
