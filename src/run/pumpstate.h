#pragma once
// The pump poll's two rules on the wire: the request byte for a pump number,
// and the word logged for a reply (its status byte minus the pump number).

#include "core/ansi.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

// The pump number as a one-character text through the code page. A character
// the code page has no byte for goes out as "?", like any other text; so does
// a number that is no character code at all (below 0, above FFFFh), rather
// than the code its low bits would name.
inline QByteArray pumpRequestByte(std::int32_t pump)
{
    const bool isCode = pump >= 0 && pump <= 0xFFFF;
    return textToBytes(QString(isCode ? QChar(char16_t(pump)) : QChar(u'?')));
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
