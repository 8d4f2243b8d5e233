/*
 * A pause that reads the tick counter again after each sleep, so an early wake-up only leads to
 * another, shorter sleep.
 */
#include "core/millisec.h"

#include <chrono>
#include <thread>

quint32 SystemTickSource::now()
{
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return quint32(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

void SystemTickSource::sleepFor(quint32 ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void Millisec(std::int32_t msecs, TickSource &ticks)
{
    const quint32 start = ticks.now();
    for (;;) {
        // Started at 4294967290 and now at 4, this gives 10.
        const quint32 elapsed = ticks.now() - start; // unsigned: modulo 2^32
        // The sign is tested first: cast to quint32, a negative msecs would mean a wait of weeks.
        if (msecs <= 0 || elapsed >= quint32(msecs))
            return;
        ticks.sleepFor(quint32(msecs) - elapsed);
    }
}

void Millisec(std::int32_t msecs)
{
    SystemTickSource ticks;
    Millisec(msecs, ticks);
}
