#pragma once
// Reply spans long enough for the line. At low rates a block and its echo
// take longer on the wire than the ticks an exchange arms: 101 characters at
// 1200 baud are 842 ms against a 12-tick span of 660 to 715 ms, and a healthy
// unit would count an error on every block. The span then grows to the wire
// time with a margin; where the ticks already cover it, they stay as they are.

#include <cstdint>

// A quarter of the wire time on top, and two ticks for a USB adapter's
// latency timer and the event loop.
constexpr std::int64_t kWireSpanMarginMs = 110;

// Start bit, 8 data bits, a parity bit when there is one, stop bit.
constexpr int lineBitsPerCharacter(bool parity) { return parity ? 11 : 10; }

// Milliseconds `characters` take on the line at `baud`, rounded up (rates
// below 1 count as 1).
std::int64_t wireTimeMs(std::int64_t characters, std::int64_t baud, bool parity);

// Characters on the wire from the first byte sent to the last byte of the
// reply. An echo comes back byte by byte as each arrives, so it ends one
// character after the block; an answer follows the whole request.
constexpr std::int64_t echoWireCharacters(std::int64_t sent) { return sent + 1; }
constexpr std::int64_t answerWireCharacters(std::int64_t sent, std::int64_t reply) { return sent + reply; }

// The ticks to arm: `ticks`, or more where the wire needs more.
std::int32_t wireSpanTicks(std::int32_t ticks, std::int64_t wireCharacters, std::int64_t baud, bool parity);
