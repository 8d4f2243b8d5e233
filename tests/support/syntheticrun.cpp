/*
 * Builds exchanges and whole runs from stated figures through chained setters, each returning its
 * own object. Selections and exchanges go into the run's statistics as they are added, while the
 * setters fill its record; take() joins the two by working out the final counters. Some setters
 * compute from values set earlier, so a start time has to be given before what is measured from
 * it.
 */
#include "syntheticrun.h"

#include <utility>

SyntheticExchange::SyntheticExchange(std::int32_t loop, ExchangeOutcome outcome)
{
    m_record.loop = loop;
    m_record.outcome = outcome;
    m_record.switched = true;
    m_record.bytesSent = 1;
}

SyntheticExchange &SyntheticExchange::loop(std::int32_t loop)
{
    m_record.loop = loop;
    return *this;
}

SyntheticExchange &SyntheticExchange::outcome(ExchangeOutcome outcome)
{
    m_record.outcome = outcome;
    return *this;
}

SyntheticExchange &SyntheticExchange::switched(bool on)
{
    m_record.switched = on;
    return *this;
}

SyntheticExchange &SyntheticExchange::mode(ExchangeMode mode)
{
    m_record.mode = mode;
    return *this;
}

SyntheticExchange &SyntheticExchange::bytesSent(std::int64_t bytes)
{
    m_record.bytesSent = bytes;
    return *this;
}

SyntheticExchange &SyntheticExchange::sentAt(std::int64_t ns)
{
    m_record.sentAtNs = ns;
    return *this;
}

SyntheticExchange &SyntheticExchange::at(std::int64_t wallClockMs)
{
    m_record.wallClockMs = wallClockMs;
    return *this;
}

SyntheticExchange &SyntheticExchange::reply(std::int64_t afterNs, std::int64_t bytes)
{
    // The reply time is fixed here from the send time held now, so sentAt has to come first: sent
    // at 1,000,000,000 ns with afterNs 1,050,000 gives 1,001,050,000. A later sentAt does not move
    // it.
    m_record.repliedAtNs = m_record.sentAtNs + afterNs;
    m_record.bytesReceived = bytes;
    return *this;
}

SyntheticExchange &SyntheticExchange::finishedAfter(std::int64_t ns)
{
    m_record.finishedAtNs = m_record.sentAtNs + ns;
    return *this;
}

SyntheticExchange &SyntheticExchange::lineErrors(const LineCounters &counters)
{
    m_record.lineErrors = counters;
    return *this;
}

bool repliedTo(ExchangeOutcome outcome)
{
    return outcome == ExchangeOutcome::Pass || outcome == ExchangeOutcome::Mismatch ||
           outcome == ExchangeOutcome::ShortReply;
}

SyntheticRun::SyntheticRun()
{
    RunRecord &r = m_run.record;
    r.toolVersion = QStringLiteral("8.5");
    r.devices = {{QStringLiteral("test port"), QStringLiteral("COM1 /dev/ttyUSB0")},
                 {QStringLiteral("loop port"), QStringLiteral("COM2 /dev/ttyUSB1")}};
}

SyntheticRun &SyntheticRun::toolCommit(const QString &commit)
{
    m_run.record.toolCommit = commit;
    return *this;
}

SyntheticRun &SyntheticRun::host(const QString &host)
{
    m_run.record.host = host;
    return *this;
}

SyntheticRun &SyntheticRun::station(const QString &station)
{
    m_run.record.station = station;
    return *this;
}

SyntheticRun &SyntheticRun::startedAt(const QDateTime &start)
{
    m_run.record.started = start;
    return *this;
}

SyntheticRun &SyntheticRun::endedAfter(int seconds, RunEnd how)
{
    // Counted from the start held at this moment, so startedAt goes before this call.
    m_run.record.ended = m_run.record.started.addSecs(seconds);
    m_run.record.ending = how;
    return *this;
}

SyntheticRun &SyntheticRun::setup(std::vector<RunRecord::Field> fields)
{
    m_run.record.setup = std::move(fields);
    return *this;
}

SyntheticRun &SyntheticRun::countersAtStart(std::int32_t passes, std::int32_t errors)
{
    m_run.record.countersAtStart = {passes, errors};
    return *this;
}

SyntheticRun &SyntheticRun::steppedLoops(int perLoop, const Shape &shape)
{
    for (int loop = 1; loop <= 8; ++loop) {
        // Loop 1 is selected at the start itself and loop 3 at 6000 ms after it.
        const std::int64_t selectedMs = startMs() + (loop - 1) * 3000;
        select(loop, selectedMs);
        for (int i = 0; i < perLoop; ++i) {
            SyntheticExchange e(loop);
            // Defaults go in before shape runs, so shape can replace them and can use
            // finishedAfter against a send time already set. Exchange i = 2 of loop 3 begins at
            // 6000 + 200 + 460 = 6660 ms after the start. The 13th, i = 12, begins 2960 ms after
            // its selection, the last to fall before the next loop's.
            e.sentAt(m_sendClockNs).at(selectedMs + 200 + i * 230).lineErrors(LineCounters{.available = true});
            shape(e, loop, i);
            // Decided after shape, which may have changed the outcome; a reply that shape set
            // itself is overwritten here. The delay varies with i but stays under 1.21 ms: i = 0
            // gives 1,050,000 ns, and i = 5 gives 185,000 % 160,000 = 25,000 more, so 1,075,000
            // ns.
            if (repliedTo(e.outcome()))
                e.reply(1'050'000 + (i * 37'000) % 160'000);
            add(e);
            // The send clock runs on across loops and further calls without the gaps between
            // selections, so it drifts from the wall-clock times. It steps by 230 ms even when
            // shape gave the exchange another send time.
            m_sendClockNs += 230'000'000;
        }
    }
    return *this;
}

SyntheticRun &SyntheticRun::select(std::int32_t loop, std::int64_t wallClockMs, bool switched)
{
    m_run.statistics.loopSelected(loop, wallClockMs, switched);
    return *this;
}

SyntheticRun &SyntheticRun::add(const ExchangeRecord &exchange)
{
    m_run.statistics.add(exchange);
    return *this;
}

SyntheticRun &SyntheticRun::setupChange(std::int64_t afterMs, const QString &field, const QString &value)
{
    m_run.record.addSetupChange(startMs() + afterMs, field, value);
    return *this;
}

RecordedRun SyntheticRun::take()
{
    RunRecord &r = m_run.record;
    const LoopCounters &total = m_run.statistics.total();
    // A run that started at 5 passes and counted 10 ends at 15. This overwrites end counters set
    // through record().
    r.countersAtEnd = {r.countersAtStart.nPassCount + std::int32_t(total.passes),
                       r.countersAtStart.nErrorCount + std::int32_t(total.errors)};
    // The total above refers into m_run, so the counters are worked out before the move. The
    // builder is spent afterwards.
    return std::move(m_run);
}
