#pragma once
// The pump poll's two rules on the wire: the request byte for a pump number,
// and the word logged for a reply (its status byte minus the pump number).

#include "core/ansi.h"
#include "core/errors.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

// The pump number as a one-character text through the code page. A number with
// no byte of its own (below 0, above 255) is refused: through the code page it
// would become "?" and poll pump 63.
inline QByteArray pumpRequestByte(std::int32_t pump)
{
    if (pump < 0 || pump > 0xFF)
        throw Exception(QStringLiteral("Pump number %1 is outside the range 0 to 255").arg(pump));
    return textToBytes(QString(QChar(char16_t(pump))));
}

inline QString pumpStateWord(std::int32_t difference)
{
    switch (difference) {
    case 0x00:
        return QStringLiteral("error");
    case 0x60:
        return QStringLiteral("Idle");
    case 0x70:
        return QStringLiteral("Call");
    case 0x80:
        return QStringLiteral("Auth");
    case 0x90:
        return QStringLiteral("Busy");
    default:
        return QStringLiteral("---NAK---");
    }
}
