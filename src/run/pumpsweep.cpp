/*
 * Counts polls and works out the next baud rate without storing it.
 */
#include "run/pumpsweep.h"

#include "core/conversions.h"
#include "run/runsetup.h"

std::optional<std::int32_t> PumpSweep::afterPoll(const RunSetup &setup)
{
    m_rounds = checkedAdd(m_rounds, 1);
    if (m_rounds < setup.sweepLoops().value())
        return std::nullopt;
    // Cleared first, so an error thrown below still leaves a fresh count.
    m_rounds = 0;
    const std::int32_t baud = setup.pumpBaud().value();
    const std::int32_t step = setup.sweepStep().value();
    return setup.sweepIncrease() ? checkedAdd(baud, step) : checkedSub(baud, step);
}
