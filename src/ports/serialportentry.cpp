/*
 * Turns an entry's stored fields into display text and picks the link an assignment writes,
 * without touching the device.
 */
#include "ports/serialportentry.h"

#include <QStringList>

QString SerialPortEntry::stateText() const
{
    switch (state) {
    case State::Busy:
        return QStringLiteral("busy");
    case State::Missing:
        return QStringLiteral("missing");
    case State::Free:
        break;
    }
    return QStringLiteral("free");
}

QString SerialPortEntry::comText() const
{
    QStringList names;
    for (int n : comNumbers)
        names << QStringLiteral("COM%1").arg(n);
    // Zero means no default; comNumbers {3} with default 1 gives "COM3, COM1 (default)".
    if (defaultComNumber > 0)
        names << QStringLiteral("COM%1 (default)").arg(defaultComNumber);
    return names.join(QStringLiteral(", "));
}

QString SerialPortEntry::nameToWrite() const
{
    if (writtenByPath())
        return byPathName;
    return byIdName.isEmpty() ? device : byIdName;
}
