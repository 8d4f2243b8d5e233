#pragma once
// Cell and character positions of the single-character exchange: 26 cells,
// 36 characters, advancing together and wrapping on their own, so the
// characters shift against the cells after every 26 exchanges.

#include <QString>
#include <cstdint>

inline const QString cTestChars = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
constexpr std::int32_t kCellCount = 26;

// 0 means no exchange yet: start at cell 1 with the first character.
void positionCheck(std::int32_t &nCellPos, std::int32_t &nCharPos);
// Both advance by one (overflow-checked); the wrap follows at the next check.
void advancePositions(std::int32_t &nCellPos, std::int32_t &nCharPos);
