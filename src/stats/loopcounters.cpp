/*
 * Turns exchange records into the counts of one row, and folds rows together. An added record
 * first gives its bytes, round trip and line errors, then its tally decides whether it is
 * abandoned, a pass or an error, and only an error goes on to be split by kind and stamped with
 * its time. Both adding and merging move the first and last times through the same two helpers, so
 * the order in which rows are merged does not change them.
 */
#include "stats/loopcounters.h"

#include "run/countingrule.h"

#include <algorithm>

namespace {

void keepEarliest(std::optional<std::int64_t> &kept, std::optional<std::int64_t> candidate)
{
    // A missing candidate changes nothing, and the first one present is taken whatever its value.
    if (candidate && (!kept || *candidate < *kept))
        kept = candidate;
}

void keepLatest(std::optional<std::int64_t> &kept, std::optional<std::int64_t> candidate)
{
    if (candidate && (!kept || *candidate > *kept))
        kept = candidate;
}

} // namespace

void LoopCounters::add(const ExchangeRecord &record)
{
    // Counted before the verdict is known, so an abandoned exchange contributes too. The round
    // trip is cut to whole microseconds: 2999 ns counts as 2.
    bytesSent += record.bytesSent;
    bytesReceived += record.bytesReceived;
    // A reply stamped before its send is a broken record, not a time.
    if (record.repliedAtNs && *record.repliedAtNs >= record.sentAtNs)
        roundTrip.add(std::uint64_t(*record.repliedAtNs - record.sentAtNs) / 1000);
    lineErrors.add(record.lineErrors);

    // Which verdict, if any, and whether the window's counters took it too:
    // the one rule the engine's counters follow.
    const ExchangeTally tally = tallyOf(record.mode, record.outcome);
    if (tally.passNotOnCounter())
        ++passesNotOnCounter;
    if (tally.errorNotOnCounter())
        ++errorsNotOnCounter;
    // Returning before exchanges is raised keeps exchanges equal to passes + errors.
    if (!tally.verdict()) {
        ++abandoned;
        return;
    }
    ++exchanges;
    if (tally.statisticsPass) {
        ++passes;
        return;
    }
    // Only a verdict that is not a statistics pass gets here. Each break leaves just the switch,
    // so errors and the error times below are updated for every case.
    switch (record.outcome) {
    case ExchangeOutcome::Pass:
    case ExchangeOutcome::Abandoned:
        break;
    case ExchangeOutcome::TimeOut:
        ++timeOuts;
        break;
    case ExchangeOutcome::Mismatch:
        ++mismatches;
        break;
    case ExchangeOutcome::ShortReply:
        ++shortReplies;
        break;
    case ExchangeOutcome::NotSent:
        ++notSent;
        break;
    }
    ++errors;
    keepEarliest(firstErrorMs, record.wallClockMs);
    keepLatest(lastErrorMs, record.wallClockMs);
}

void LoopCounters::noteSelected(std::int64_t wallClockMs)
{
    ++timesSelected;
    keepEarliest(firstSelectedMs, wallClockMs);
    keepLatest(lastSelectedMs, wallClockMs);
}

void LoopCounters::merge(const LoopCounters &other)
{
    // Plain sums keep exchanges = passes + errors when it holds in both rows.
    exchanges += other.exchanges;
    passes += other.passes;
    errors += other.errors;
    timeOuts += other.timeOuts;
    mismatches += other.mismatches;
    shortReplies += other.shortReplies;
    notSent += other.notSent;
    abandoned += other.abandoned;
    passesNotOnCounter += other.passesNotOnCounter;
    errorsNotOnCounter += other.errorsNotOnCounter;
    bytesSent += other.bytesSent;
    bytesReceived += other.bytesReceived;
    roundTrip.merge(other.roundTrip);
    lineErrors.add(other.lineErrors);
    keepEarliest(firstErrorMs, other.firstErrorMs);
    keepLatest(lastErrorMs, other.lastErrorMs);
    keepEarliest(firstSelectedMs, other.firstSelectedMs);
    keepLatest(lastSelectedMs, other.lastSelectedMs);
    timesSelected += other.timesSelected;
}

std::optional<double> LoopCounters::errorRatePercent() const
{
    if (exchanges == 0)
        return std::nullopt;
    // With 3 errors in 8 exchanges this gives 37.5; abandoned exchanges are in neither number.
    return 100.0 * double(errors) / double(exchanges);
}
