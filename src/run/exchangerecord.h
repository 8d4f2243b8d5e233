#pragma once
// One finished exchange on the test port, as the run saw it. The run emits one
// record per exchange, once; statistics, the run record, the soak recorder and
// batch reports all read the same records.

#include "ports/linecounters.h"

#include <QByteArray>
#include <cstdint>
#include <optional>

enum class ExchangeMode : std::uint8_t {
    SingleCharacter, // one character of the test alphabet, echoed
    String, // the 100-byte block, echoed
    PumpPoll, // the pump number, answered by a two-byte status
};

enum class ExchangeOutcome : std::uint8_t {
    Pass, // the echo equals what was sent (pump poll: a reply was decoded)
    TimeOut, // no reply within the trigger's span (or the timed send's bound)
    Mismatch, // a reply came and differs from what was sent
    ShortReply, // string mode: fewer bytes than sent before a zero byte
    NotSent, // the output queue had no room for the block; nothing counted
    Abandoned, // the wait ended without a verdict (Stop, Close, trigger replaced)
};

struct ExchangeRecord {
    // The loop selected when the exchange began; switched is false when no
    // port selected it (the loop box's number is then only what the operator
    // says is wired).
    std::int32_t loop = 0;
    bool switched = false;
    ExchangeMode mode = ExchangeMode::SingleCharacter;
    ExchangeOutcome outcome = ExchangeOutcome::Pass;
    std::int64_t bytesSent = 0;
    std::int64_t bytesReceived = 0;
    // What was sent, and the reply as taken (at most the receive record's 128
    // bytes); both share their data with the run, so keeping them is cheap.
    QByteArray sent;
    QByteArray received;
    // Monotonic clock, nanoseconds: when the block was handed to the port,
    // when the reply was taken (absent without a reply) and when the exchange
    // was over.
    std::int64_t sentAtNs = 0;
    std::optional<std::int64_t> repliedAtNs;
    std::int64_t finishedAtNs = 0;
    // Wall clock, milliseconds since the epoch, when the exchange began.
    std::int64_t wallClockMs = 0;
    // How far the driver's line-error counters moved during the exchange; not
    // available where the driver has none (pseudo-terminals, some USB chips).
    LineCounters lineErrors;
};
