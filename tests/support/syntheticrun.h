#pragma once
// Made-up runs for the tests of what reads exchanges (statistics, run
// records, the history, their windows): one exchange at a time, or a whole
// run with its record, its loops stepped through and their exchanges. Every
// figure is stated, so a test can hold the output to exact numbers.

#include "run/exchangerecord.h"
#include "stats/loopstatistics.h"
#include "stats/runrecord.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

// One exchange as the engine reports it: one byte sent on a loop the loop
// port selected, no reply, no line-error counts, until told otherwise.
class SyntheticExchange {
public:
    explicit SyntheticExchange(std::int32_t loop, ExchangeOutcome outcome = ExchangeOutcome::Pass);

    SyntheticExchange &loop(std::int32_t loop);
    SyntheticExchange &outcome(ExchangeOutcome outcome);
    SyntheticExchange &switched(bool on);
    SyntheticExchange &mode(ExchangeMode mode);
    SyntheticExchange &bytesSent(std::int64_t bytes);
    // Handed to the port at this monotonic time, begun at this wall-clock time.
    SyntheticExchange &sentAt(std::int64_t ns);
    SyntheticExchange &at(std::int64_t wallClockMs);
    // A reply of `bytes` taken `afterNs` after the send.
    SyntheticExchange &reply(std::int64_t afterNs, std::int64_t bytes = 1);
    SyntheticExchange &finishedAfter(std::int64_t ns);
    SyntheticExchange &lineErrors(const LineCounters &counters);

    ExchangeOutcome outcome() const { return m_record.outcome; }
    const ExchangeRecord &record() const { return m_record; }
    operator const ExchangeRecord &() const { return m_record; }

private:
    ExchangeRecord m_record;
};

// The outcomes that come with a reply: a pass, a mismatch, a short reply.
bool repliedTo(ExchangeOutcome outcome);

struct RecordedRun {
    RunRecord record;
    LoopStatistics statistics;
};

// A run on the bench's two ports (test port COM1, loop port COM2) made by
// tool version 8.5; what else it holds is said step by step.
class SyntheticRun {
public:
    SyntheticRun();

    SyntheticRun &toolCommit(const QString &commit);
    SyntheticRun &host(const QString &host);
    SyntheticRun &station(const QString &station);
    SyntheticRun &startedAt(const QDateTime &start);
    SyntheticRun &endedAfter(int seconds, RunEnd how);
    SyntheticRun &setup(std::vector<RunRecord::Field> fields);
    SyntheticRun &countersAtStart(std::int32_t passes, std::int32_t errors);

    // Loops 1 to 8 selected through the loop port in turn, every 3 s from the
    // start, with `perLoop` exchanges each, 230 ms apart from the first 200 ms
    // after the selection, on the send clock below; line-error counts
    // available. `shape` gives each exchange its outcome (and anything else
    // of its own) from its loop and its place in the loop; the outcomes that
    // have a reply get one, a little over 1 ms after the send.
    using Shape = std::function<void(SyntheticExchange &exchange, int loop, int index)>;
    SyntheticRun &steppedLoops(int perLoop, const Shape &shape);
    SyntheticRun &select(std::int32_t loop, std::int64_t wallClockMs, bool switched = true);
    SyntheticRun &add(const ExchangeRecord &exchange);
    // A setup change `afterMs` after the start.
    SyntheticRun &setupChange(std::int64_t afterMs, const QString &field, const QString &value);

    // The monotonic time of the next stepped send: 1 s, then 230 ms later
    // for each stepped exchange.
    std::int64_t sendClockNs() const { return m_sendClockNs; }
    std::int64_t startMs() const { return m_run.record.started.toMSecsSinceEpoch(); }
    // For the record's fields only one test sets.
    RunRecord &record() { return m_run.record; }

    // The run, its counters at the end being those at the start plus what
    // the statistics counted.
    RecordedRun take();

private:
    RecordedRun m_run;
    std::int64_t m_sendClockNs = 1'000'000'000;
};
