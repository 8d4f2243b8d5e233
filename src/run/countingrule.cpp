/*
 * Turns an exchange's mode and outcome into counting flags and changes no state itself;
 * RunEngine::judge moves the counters by them.
 */
#include "run/countingrule.h"

ExchangeTally tallyOf(ExchangeMode mode, ExchangeOutcome outcome)
{
    ExchangeTally tally;
    switch (outcome) {
    case ExchangeOutcome::Pass:
        tally.statisticsPass = true;
        tally.passCounter = mode != ExchangeMode::PumpPoll;
        break;
    case ExchangeOutcome::TimeOut:
    case ExchangeOutcome::Mismatch:
    case ExchangeOutcome::ShortReply:
        tally.statisticsError = true;
        tally.errorCounter = true;
        break;
    case ExchangeOutcome::NotSent:
        tally.statisticsError = true;
        break;
    // Every flag keeps its false default here, so verdict() is false.
    case ExchangeOutcome::Abandoned:
        break;
    }
    return tally;
}
