#pragma once
// The word logged for a pump's reply: status byte minus pump number.

#include <QString>

inline QString pumpStateWord(int difference)
{
    switch (difference) {
    case 0x00: return QStringLiteral("error");
    case 0x60: return QStringLiteral("Idle");
    case 0x70: return QStringLiteral("Call");
    case 0x80: return QStringLiteral("Auth");
    case 0x90: return QStringLiteral("Busy");
    default: return QStringLiteral("---NAK---");
    }
}
