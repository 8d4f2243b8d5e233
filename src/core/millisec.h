#pragma once
// Millisec: the short fixed pause of the loop switch and the pump poll. It
// holds the calling (GUI) thread without dispatching any event, so no other
// handler runs and nothing is repainted meanwhile. It sleeps rather than spins.

#include <QtGlobal>
#include <cstdint>

// A millisecond tick counter of 32 bits that wraps to 0 after 2^32 ms, and a
// way to let time pass. Tests put in a counter of their own.
class TickSource {
public:
    virtual ~TickSource() = default;
    virtual quint32 now() = 0;
    // Lets about ms milliseconds pass; may come back early.
    virtual void sleepFor(quint32 ms) = 0;
};

// The monotonic clock in milliseconds, truncated to 32 bits.
class SystemTickSource final : public TickSource {
public:
    quint32 now() override;
    void sleepFor(quint32 ms) override;
};

// Waits until the tick count has moved on by at least msecs since the call,
// counted modulo 2^32, so a wrap of the counter does not cut the wait short.
// With msecs zero or negative it returns after one further reading.
void Millisec(std::int32_t msecs, TickSource &ticks);
void Millisec(std::int32_t msecs);
