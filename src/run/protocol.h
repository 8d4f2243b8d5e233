#pragma once
// The test protocol's numbers, named once. (The simulator keeps its own
// definitions on purpose: it is the tests' independent oracle.)

#include <cstdint>

namespace Protocol {

// Single-character mode: one byte awaited within 5 ticks of 55 ms.
constexpr std::int32_t kCharacterTrigger = 1;
constexpr std::int32_t kCharacterTicks = 5;
// String mode: the block of character codes 51 to 150, 100 bytes, awaited
// within 12 ticks.
constexpr int kStringFirstCode = 51;
constexpr int kStringLastCode = 150;
constexpr std::int32_t kStringLength = kStringLastCode - kStringFirstCode + 1;
constexpr std::int32_t kStringTicks = 12;
// Pump poll: a two-byte status awaited within 20 ticks, then a fixed pause.
constexpr std::int32_t kPumpTrigger = 2;
constexpr std::int32_t kPumpTicks = 20;
constexpr std::int32_t kPumpPauseMs = 200;

// Loop selection: the standard parallel-port bases ("1" and any other text)
// and the pause after every selection.
constexpr std::int32_t kFirstParallelBase = 0x378;
constexpr std::int32_t kSecondParallelBase = 0x278;
constexpr std::int32_t kLoopSelectPauseMs = 200;

// Timers: the heartbeat and the automatic switch's interval before Start.
constexpr int kHeartbeatMs = 100;
constexpr int kDefaultSwitchIntervalMs = 3000;

} // namespace Protocol
