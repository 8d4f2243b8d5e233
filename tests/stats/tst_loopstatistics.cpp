// The rules of the per-loop statistics: what each outcome counts as, which
// row an exchange lands in, loops selected again later in a run, line-error
// counts, and percentiles read from the fixed-size round-trip histogram.

#include "run/countingrule.h"
#include "stats/loopstatistics.h"
#include "stats/roundtriphistogram.h"
#include "support/syntheticrun.h"

#include <QTest>

#include <algorithm>
#include <random>

namespace {

// One step the engine reports: an exchange, or a loop selection.
struct Step {
    // True makes this a loop selection, and feed() then reads loop, wallClockMs and switched. The
    // other fields matter for an exchange.
    bool select = false;
    std::int32_t loop = 1;
    bool switched = true;
    ExchangeOutcome outcome = ExchangeOutcome::Pass;
    // Wall-clock time in milliseconds. For an exchange, recordOf() derives the nanosecond send
    // time from it too, so steps keep the same spacing on both clocks.
    std::int64_t wallClockMs = 0;
    // Microseconds from send to reply. Empty means no reply is put on the record, which differs
    // from zero; a negative value stands for a reply stamped before its send.
    std::optional<std::int64_t> roundTripUs;
    LineCounters lineErrors;
};

// Makes a selection step. The Pass outcome is a filler that feed() does not read for selections.
Step selected(std::int32_t loop, std::int64_t ms, bool switched = true)
{
    // The values are matched to Step's members by position, so reordering the members of Step
    // means changing this line and the one in exchange() as well.
    return {true, loop, switched, ExchangeOutcome::Pass, ms, {}, {}};
}

// Makes an exchange step. Leaving out rttUs gives an exchange without a reply, and leaving out
// lineErrors gives one whose line counters are not available.
Step exchange(std::int32_t loop, ExchangeOutcome outcome, std::int64_t ms, std::optional<std::int64_t> rttUs = {},
              bool switched = true, LineCounters lineErrors = {})
{
    return {false, loop, switched, outcome, ms, rttUs, lineErrors};
}

// Turns a step into the record that LoopStatistics takes. With ms 1010 and a round trip of 480 us,
// the send time is 5,000,000,000 + 1,010,000,000 = 6,010,000,000 ns and the reply is given as
// 480,000 ns.
ExchangeRecord recordOf(const Step &step)
{
    SyntheticExchange e(step.loop, step.outcome);
    e.switched(step.switched)
        .bytesSent(step.outcome == ExchangeOutcome::NotSent ? 0 : 1)
        .sentAt(5'000'000'000 + step.wallClockMs * 1'000'000)
        .at(step.wallClockMs)
        .lineErrors(step.lineErrors);
    // Without this test a time-out would carry a reply and add a round trip to the histogram. The
    // factor 1000 takes microseconds to nanoseconds.
    if (step.roundTripUs)
        e.reply(*step.roundTripUs * 1000);
    return e;
}

// Plays the steps in list order into one statistics object. The order matters: the first and last
// times and the loop selected last all follow from it.
void feed(LoopStatistics &statistics, const QList<Step> &steps)
{
    for (const Step &step : steps) {
        if (step.select)
            statistics.loopSelected(step.loop, step.wallClockMs, step.switched);
        else
            statistics.add(recordOf(step));
    }
}

// What one row of the statistics should hold after the steps. The defaults are zero and empty, so
// a test row names just its non-zero counts, while rules() still compares the rest and catches a
// count that should have stayed at zero.
struct Expected {
    std::int64_t exchanges = 0;
    std::int64_t passes = 0;
    std::int64_t errors = 0;
    std::int64_t timeOuts = 0;
    std::int64_t mismatches = 0;
    std::int64_t shortReplies = 0;
    std::int64_t notSent = 0;
    std::int64_t abandoned = 0;
    // Empty means no error was counted, which is not the same as an error at 0 ms.
    std::optional<std::int64_t> firstErrorMs;
    std::optional<std::int64_t> lastErrorMs;
    std::int64_t timesSelected = 0;
    std::optional<std::int64_t> firstSelectedMs;
    std::optional<std::int64_t> lastSelectedMs;
    std::optional<std::int64_t> lineErrorSum; // none: not available
    // Counts replies with a usable time, so it can be lower than exchanges: a time-out adds an
    // exchange but no round trip.
    std::uint64_t roundTrips = 0;
    std::optional<std::uint64_t> roundTripMin;
    std::optional<std::uint64_t> roundTripMax;
};

// The exact nearest-rank percentile of a sample.
std::uint64_t exactPercentile(std::vector<std::uint64_t> values, double q)
{
    // Sorting works on the parameter's own copy, so the caller's sample keeps its order. The
    // sample must hold at least one value, as rank 1 is read even for q = 0.
    std::sort(values.begin(), values.end());
    // Rank is q times n rounded up, at least 1. Taking off 1e-9 first keeps a product that lands a
    // hair above a whole number from moving up one rank: 0.99 of 1000 values has to give rank 990,
    // index 989, and not 991.
    const auto rank = std::max<std::size_t>(1, std::size_t(std::ceil(q * double(values.size()) - 1e-9)));
    return values[rank - 1];
}

// The width of the bucket that holds this value. Both bounds belong to the bucket, hence the 1
// added; a bucket from 10 to 10 has width 1.
std::uint64_t bucketWidthAt(std::uint64_t us)
{
    const auto b = RoundTripHistogram::boundsOf(RoundTripHistogram::bucketOf(us));
    return b.upperUs - b.lowerUs + 1;
}

} // namespace

// QTest::addColumn refuses a type that is not declared as a metatype. The macro has to stand at
// global scope, so these lines come after the unnamed namespace closes; QList<Step> is covered by
// declaring Step.
Q_DECLARE_METATYPE(Step)
Q_DECLARE_METATYPE(Expected)
Q_DECLARE_METATYPE(LoopKey)
Q_DECLARE_METATYPE(ExchangeMode)
Q_DECLARE_METATYPE(ExchangeOutcome)

class TestLoopStatistics : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each test row gives the steps to feed, the one statistics row to look up, and what that row
    // must hold. Steps for other loops in the same list check that nothing leaks into the row
    // looked up.
    void rules_data()
    {
        using O = ExchangeOutcome;
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<LoopKey>("row");
        QTest::addColumn<Expected>("expected");

        // The selection at 1000 ms is both the first and the last one. The exchange at 1010 ms
        // does not move either time.
        QTest::newRow("a pass") << QList<Step>{selected(1, 1000), exchange(1, O::Pass, 1010, 480)} << LoopKey{1, true}
                                << Expected{.exchanges = 1,
                                            .passes = 1,
                                            .timesSelected = 1,
                                            .firstSelectedMs = 1000,
                                            .lastSelectedMs = 1000,
                                            .roundTrips = 1,
                                            .roundTripMin = 480,
                                            .roundTripMax = 480};
        // No selection comes before this exchange, and timesSelected stays 0: exchanges are
        // counted by the loop they carry, whether or not that loop was announced as selected.
        QTest::newRow("a time-out")
            << QList<Step>{exchange(2, O::TimeOut, 2000)} << LoopKey{2, true}
            << Expected{.exchanges = 1, .errors = 1, .timeOuts = 1, .firstErrorMs = 2000, .lastErrorMs = 2000};
        // An error can still have a round trip. The 700 us go into the histogram because a reply
        // came, although its content was wrong.
        QTest::newRow("a mismatch, with its reply's time")
            << QList<Step>{exchange(2, O::Mismatch, 2000, 700)} << LoopKey{2, true}
            << Expected{.exchanges = 1,
                        .errors = 1,
                        .mismatches = 1,
                        .firstErrorMs = 2000,
                        .lastErrorMs = 2000,
                        .roundTrips = 1,
                        .roundTripMin = 700,
                        .roundTripMax = 700};
        QTest::newRow("a short reply") << QList<Step>{exchange(3, O::ShortReply, 2000, 9000)} << LoopKey{3, true}
                                       << Expected{.exchanges = 1,
                                                   .errors = 1,
                                                   .shortReplies = 1,
                                                   .firstErrorMs = 2000,
                                                   .lastErrorMs = 2000,
                                                   .roundTrips = 1,
                                                   .roundTripMin = 9000,
                                                   .roundTripMax = 9000};
        // Nothing went out, yet the attempt counts as an exchange as well as an error, so
        // exchanges remains the sum of passes and errors.
        QTest::newRow("not sent is an error")
            << QList<Step>{exchange(4, O::NotSent, 2000)} << LoopKey{4, true}
            << Expected{.exchanges = 1, .errors = 1, .notSent = 1, .firstErrorMs = 2000, .lastErrorMs = 2000};
        // The exchange count stays at 0 too, so an abandoned exchange does not dilute an error
        // rate worked out from exchanges.
        QTest::newRow("abandoned is neither pass nor error")
            << QList<Step>{exchange(5, O::Abandoned, 2000)} << LoopKey{5, true} << Expected{.abandoned = 1};
        // Seven exchanges are fed and six counted, as the abandoned one is kept apart. Its time of
        // 500 ms does not move the last error, which stays at the not-sent one at 400. Four have a
        // reply: 100, 120, 90 and 30000 us, giving the minimum 90 and the maximum 30000.
        QTest::newRow("every kind, first and last error")
            << QList<Step>{exchange(6, O::Pass, 50, 100),          exchange(6, O::TimeOut, 100),
                           exchange(6, O::Mismatch, 200, 120),     exchange(6, O::Pass, 250, 90),
                           exchange(6, O::ShortReply, 300, 30000), exchange(6, O::NotSent, 400),
                           exchange(6, O::Abandoned, 500)}
            << LoopKey{6, true}
            << Expected{.exchanges = 6,
                        .passes = 2,
                        .errors = 4,
                        .timeOuts = 1,
                        .mismatches = 1,
                        .shortReplies = 1,
                        .notSent = 1,
                        .abandoned = 1,
                        .firstErrorMs = 100,
                        .lastErrorMs = 400,
                        .roundTrips = 4,
                        .roundTripMin = 90,
                        .roundTripMax = 30000};
        // One list for the next two test rows: loop 3 is first used without being switched, with
        // two time-outs, and then switched, with one pass. Looking it up under both keys shows
        // that neither row takes counts from the other.
        const QList<Step> mixedSwitching{selected(3, 1000, false), exchange(3, O::TimeOut, 1100, {}, false),
                                         exchange(3, O::TimeOut, 1200, {}, false), selected(3, 2000),
                                         exchange(3, O::Pass, 2100, 300)};
        // The pass at 2100 ms and the selection at 2000 ms belong to the switched key, so this row
        // ends at the time-out at 1200 ms and was selected once.
        QTest::newRow("not switched counts apart from its loop") << mixedSwitching << LoopKey{3, false}
                                                                 << Expected{.exchanges = 2,
                                                                             .errors = 2,
                                                                             .timeOuts = 2,
                                                                             .firstErrorMs = 1100,
                                                                             .lastErrorMs = 1200,
                                                                             .timesSelected = 1,
                                                                             .firstSelectedMs = 1000,
                                                                             .lastSelectedMs = 1000};
        QTest::newRow("the switched loop beside a not-switched one") << mixedSwitching << LoopKey{3, true}
                                                                     << Expected{.exchanges = 1,
                                                                                 .passes = 1,
                                                                                 .timesSelected = 1,
                                                                                 .firstSelectedMs = 2000,
                                                                                 .lastSelectedMs = 2000,
                                                                                 .roundTrips = 1,
                                                                                 .roundTripMin = 300,
                                                                                 .roundTripMax = 300};
        // Loop 2 is visited twice with loop 5 in between. Three exchanges from the first visit and
        // two from the second make 5; the minimum of 190 and the maximum of 230 both come from the
        // second visit, so the row must carry on and not start again.
        QTest::newRow("a loop selected again later accumulates") << QList<Step>{selected(2, 1000),
                                                                                exchange(2, O::Pass, 1100, 200),
                                                                                exchange(2, O::Pass, 1200, 210),
                                                                                exchange(2, O::Pass, 1300, 220),
                                                                                selected(5, 4000),
                                                                                exchange(5, O::TimeOut, 4100),
                                                                                exchange(5, O::TimeOut, 4500),
                                                                                selected(2, 7000),
                                                                                exchange(2, O::Pass, 7100, 190),
                                                                                exchange(2, O::Mismatch, 7500, 230)}
                                                                 << LoopKey{2, true}
                                                                 << Expected{.exchanges = 5,
                                                                             .passes = 4,
                                                                             .errors = 1,
                                                                             .mismatches = 1,
                                                                             .firstErrorMs = 7500,
                                                                             .lastErrorMs = 7500,
                                                                             .timesSelected = 2,
                                                                             .firstSelectedMs = 1000,
                                                                             .lastSelectedMs = 7000,
                                                                             .roundTrips = 5,
                                                                             .roundTripMin = 190,
                                                                             .roundTripMax = 230};
        // Loops 9, 0 and -3 fall in the shared row, with round trips of 100 and 50 us and one
        // time-out. Loop 8 is the upper edge of the valid range: its 70 us must stay out of this
        // row.
        QTest::newRow("loops outside 1 to 8 share the other row")
            << QList<Step>{exchange(9, O::Pass, 10, 100), exchange(0, O::TimeOut, 20), exchange(-3, O::Pass, 30, 50),
                           exchange(8, O::Pass, 40, 70)}
            << LoopKey{LoopKey::kOther, true}
            << Expected{.exchanges = 3,
                        .passes = 2,
                        .errors = 1,
                        .timeOuts = 1,
                        .firstErrorMs = 20,
                        .lastErrorMs = 20,
                        .roundTrips = 2,
                        .roundTripMin = 50,
                        .roundTripMax = 100};
        // The first exchange adds 1 + 2 = 3 and the third 3 + 1 + 4 = 8, together 11. The middle
        // exchange has no counters available; it adds nothing and does not make the whole row
        // unavailable.
        QTest::newRow("line errors summed where the driver counts")
            << QList<Step>{exchange(7, O::Pass, 10, 100, true, LineCounters{true, 1, 2, 0, 0, 0}),
                           exchange(7, O::Pass, 20, 100),
                           exchange(7, O::Mismatch, 30, 100, true, LineCounters{true, 0, 0, 3, 1, 4})}
            << LoopKey{7, true}
            << Expected{.exchanges = 3,
                        .passes = 2,
                        .errors = 1,
                        .mismatches = 1,
                        .firstErrorMs = 30,
                        .lastErrorMs = 30,
                        .lineErrorSum = 11,
                        .roundTrips = 3,
                        .roundTripMin = 100,
                        .roundTripMax = 100};
        // Here the expected sum is 0 and not empty. A reader of the row can then tell a line
        // without errors from a driver that does not count them.
        QTest::newRow("counters that stayed still are zero, not unavailable")
            << QList<Step>{exchange(7, O::Pass, 10, 100, true, LineCounters{.available = true})} << LoopKey{7, true}
            << Expected{.exchanges = 1,
                        .passes = 1,
                        .lineErrorSum = 0,
                        .roundTrips = 1,
                        .roundTripMin = 100,
                        .roundTripMax = 100};
        // A round trip of -5 us would turn into a huge number if stored unsigned. The pass still
        // counts, while the histogram stays empty and has no minimum or maximum.
        QTest::newRow("a reply stamped before its send is no time")
            << QList<Step>{exchange(1, O::Pass, 10, -5)} << LoopKey{1, true} << Expected{.exchanges = 1, .passes = 1};
    }
    // Feeds the steps to fresh statistics, compares each field of the chosen row, then checks the
    // total against all rows. QCOMPARE leaves the function on the first mismatch, so later lines
    // may rely on earlier ones.
    void rules()
    {
        QFETCH(QList<Step>, steps);
        QFETCH(LoopKey, row);
        QFETCH(Expected, expected);
        LoopStatistics statistics;
        feed(statistics, steps);
        const LoopCounters &c = statistics.row(row);
        QCOMPARE(c.exchanges, expected.exchanges);
        QCOMPARE(c.passes, expected.passes);
        QCOMPARE(c.errors, expected.errors);
        QCOMPARE(c.timeOuts, expected.timeOuts);
        QCOMPARE(c.mismatches, expected.mismatches);
        QCOMPARE(c.shortReplies, expected.shortReplies);
        QCOMPARE(c.notSent, expected.notSent);
        QCOMPARE(c.abandoned, expected.abandoned);
        QCOMPARE(c.firstErrorMs, expected.firstErrorMs);
        QCOMPARE(c.lastErrorMs, expected.lastErrorMs);
        QCOMPARE(c.timesSelected, expected.timesSelected);
        QCOMPARE(c.firstSelectedMs, expected.firstSelectedMs);
        QCOMPARE(c.lastSelectedMs, expected.lastSelectedMs);
        QCOMPARE(c.lineErrors.available, expected.lineErrorSum.has_value());
        // The sum means something only when counters were available. The comparison above has
        // already established that an expected sum exists in that case, so reading the optional
        // here has a value to read.
        if (c.lineErrors.available)
            QCOMPARE(c.lineErrors.sum(), *expected.lineErrorSum);
        QCOMPARE(c.roundTrip.count(), expected.roundTrips);
        QCOMPARE(c.roundTrip.min(), expected.roundTripMin);
        QCOMPARE(c.roundTrip.max(), expected.roundTripMax);

        // Whatever the case, the total is the sum of the rows.
        LoopCounters sum;
        // Walks the rows by index, so rows for loops not switched and the row for other numbers
        // are included, not just the eight switched loops.
        for (int i = 0; i < LoopKey::kCount; ++i)
            sum.merge(statistics.row(LoopKey::atIndex(i)));
        const LoopCounters &total = statistics.total();
        QCOMPARE(total.exchanges, sum.exchanges);
        QCOMPARE(total.errors, sum.errors);
        QCOMPARE(total.abandoned, sum.abandoned);
        QCOMPARE(total.timesSelected, sum.timesSelected);
        QCOMPARE(total.roundTrip.count(), sum.roundTrip.count());
        QCOMPARE(total.firstErrorMs, sum.firstErrorMs);
        QCOMPARE(total.lineErrors, sum.lineErrors);
    }

    // The window's counters and the statistics count by one rule; where
    // they differ the row says so, and nowhere else.
    void countersAndStatisticsShareOneRule_data()
    {
        // The passCounter and errorCounter columns say what one exchange adds to the window's
        // counters; passes, errors and abandoned say what it adds to a statistics row.
        QTest::addColumn<ExchangeMode>("mode");
        QTest::addColumn<ExchangeOutcome>("outcome");
        QTest::addColumn<int>("passCounter");
        QTest::addColumn<int>("errorCounter");
        QTest::addColumn<int>("passes");
        QTest::addColumn<int>("errors");
        QTest::addColumn<int>("abandoned");
        using M = ExchangeMode;
        using O = ExchangeOutcome;
        QTest::newRow("echo passed") << M::SingleCharacter << O::Pass << 1 << 0 << 1 << 0 << 0;
        QTest::newRow("string passed") << M::String << O::Pass << 1 << 0 << 1 << 0 << 0;
        // First of the two differences: a decoded pump reply is a pass in the statistics but
        // leaves the pass counter alone. A pump time-out, two rows below, does reach the error
        // counter.
        QTest::newRow("pump reply decoded") << M::PumpPoll << O::Pass << 0 << 0 << 1 << 0 << 0;
        QTest::newRow("time-out") << M::SingleCharacter << O::TimeOut << 0 << 1 << 0 << 1 << 0;
        QTest::newRow("pump time-out") << M::PumpPoll << O::TimeOut << 0 << 1 << 0 << 1 << 0;
        QTest::newRow("mismatch") << M::SingleCharacter << O::Mismatch << 0 << 1 << 0 << 1 << 0;
        QTest::newRow("short reply") << M::String << O::ShortReply << 0 << 1 << 0 << 1 << 0;
        // Second difference: the statistics count an error for an exchange that was not sent,
        // while the error counter does not move.
        QTest::newRow("not sent") << M::String << O::NotSent << 0 << 0 << 0 << 1 << 0;
        QTest::newRow("abandoned") << M::SingleCharacter << O::Abandoned << 0 << 0 << 0 << 0 << 1;
    }

    // Compares tallyOf() with what LoopCounters::add() does for the same mode and outcome, so a
    // change of the rule in one place and not the other shows here.
    void countersAndStatisticsShareOneRule()
    {
        QFETCH(ExchangeMode, mode);
        QFETCH(ExchangeOutcome, outcome);
        QFETCH(int, passCounter);
        QFETCH(int, errorCounter);
        QFETCH(int, passes);
        QFETCH(int, errors);
        QFETCH(int, abandoned);
        const ExchangeTally tally = tallyOf(mode, outcome);
        QCOMPARE(int(tally.passCounter), passCounter);
        QCOMPARE(int(tally.errorCounter), errorCounter);

        LoopCounters row;
        ExchangeRecord record;
        record.mode = mode;
        record.outcome = outcome;
        row.add(record);
        // The same record goes in twice, so each expected figure is doubled below; a count that
        // was set instead of added to would stay at 1.
        row.add(record);
        QCOMPARE(row.passes, 2 * passes);
        QCOMPARE(row.errors, 2 * errors);
        QCOMPARE(row.exchanges, 2 * (passes + errors));
        QCOMPARE(row.abandoned, 2 * abandoned);
        // What the counters gained plus what the row names as not on them
        // is what the statistics counted.
        QCOMPARE(2 * passCounter + row.passesNotOnCounter, row.passes);
        // For an exchange not sent this reads 0 + 2 = 2, so errorsNotOnCounter must hold both. For
        // a time-out it reads 2 + 0 = 2.
        QCOMPARE(2 * errorCounter + row.errorsNotOnCounter, row.errors);
        LoopCounters total;
        // The differences must survive merging, because the total row is built from the others and
        // has to explain its own gap to the counters.
        total.merge(row);
        QCOMPARE(total.passesNotOnCounter, row.passesNotOnCounter);
        QCOMPARE(total.errorsNotOnCounter, row.errorsNotOnCounter);
    }

    void rowsShownAndTheLoopUnderTest()
    {
        LoopStatistics statistics;
        // The eight switched loops are shown even before anything was counted.
        QCOMPARE(statistics.shownRows().size(), std::size_t(8));
        QVERIFY(!statistics.currentLoop());
        // Adds one row for loop 4 not switched and one for loop 12, which falls under the other
        // numbers. Loop 6 is selected last and so becomes the loop under test.
        feed(statistics, {selected(4, 100, false), exchange(4, ExchangeOutcome::Pass, 110, 10, false),
                          exchange(12, ExchangeOutcome::Pass, 120, 10), selected(6, 200)});
        const std::vector<LoopKey> shown = statistics.shownRows();
        QCOMPARE(shown.size(), std::size_t(10));
        // The switched loops keep their fixed places, loop n at index n - 1. Loop 4 has its
        // switched row here too, although it was used just as not switched.
        for (int loop = 1; loop <= 8; ++loop)
            QCOMPARE(shown[std::size_t(loop - 1)], (LoopKey{loop, true}));
        // The row for other loop numbers comes before the rows for loops not switched.
        QCOMPARE(shown[8].label(), QStringLiteral("other"));
        QCOMPARE(shown[9].label(), QStringLiteral("4 not switched"));
        QCOMPARE(statistics.currentLoop(), std::optional<LoopKey>(LoopKey{6, true}));
    }

    // Puts 60 replies of 100 us on one loop and 40 of 5000 us on another. The total's percentiles
    // must come from the merged histogram; averaging the loops' own medians would give 2550
    // instead of 100.
    void totalMergesTheLoopsTimes()
    {
        LoopStatistics statistics;
        for (int i = 0; i < 60; ++i)
            statistics.add(recordOf(exchange(1, ExchangeOutcome::Pass, i, 100)));
        for (int i = 0; i < 40; ++i)
            statistics.add(recordOf(exchange(2, ExchangeOutcome::Pass, i, 5000)));
        const RoundTripHistogram &all = statistics.total().roundTrip;
        QCOMPARE(all.count(), std::uint64_t(100));
        QCOMPARE(all.percentile(0.5), std::optional<std::uint64_t>(100));
        const std::uint64_t p99 = all.percentile(0.99).value();
        // Rank 99 of 100 lies among the 5000 us replies. A percentile read from a bucket may fall
        // short by less than the bucket's width, but it may not exceed the largest value seen.
        QVERIFY2(p99 + bucketWidthAt(5000) > 5000 && p99 <= 5000, qPrintable(QString::number(p99)));
        QCOMPARE(statistics.total().passes, 100);
    }

    // After reset() nothing of the earlier run may remain: counts, first error, availability of
    // line errors, histogram and the current loop are each looked at, and then a new exchange must
    // count from one.
    void startStartsFresh()
    {
        LoopStatistics statistics;
        feed(statistics, {selected(3, 100), exchange(3, ExchangeOutcome::TimeOut, 110),
                          exchange(3, ExchangeOutcome::Pass, 120, 300, true, LineCounters{true, 1, 0, 0, 0, 0})});
        statistics.reset();
        QCOMPARE(statistics.row({3, true}).exchanges, 0);
        QVERIFY(!statistics.row({3, true}).lineErrors.available);
        QVERIFY(!statistics.row({3, true}).firstErrorMs);
        QCOMPARE(statistics.row({3, true}).timesSelected, 0);
        QCOMPARE(statistics.total().roundTrip.count(), std::uint64_t(0));
        QVERIFY(!statistics.currentLoop());
        feed(statistics, {exchange(3, ExchangeOutcome::Pass, 200, 40)});
        QCOMPARE(statistics.row({3, true}).roundTrip.min(), std::optional<std::uint64_t>(40));
        QCOMPARE(statistics.total().exchanges, 1);
    }

    void percentiles_data()
    {
        QTest::addColumn<QList<quint64>>("values");
        // A fixed seed makes the engine give the same numbers on each run, so a failure can be
        // repeated with one standard library. The distributions may still differ between
        // libraries.
        std::mt19937_64 random(14);
        // Calls draw n times. It is taken by value, so a lambda with its own counter starts from
        // its initial value: n = 0 and 64 calls give 0 to 63.
        const auto sample = [&](int n, auto draw) {
            QList<quint64> values;
            for (int i = 0; i < n; ++i)
                values << quint64(draw());
            return values;
        };
        QTest::newRow("one value") << QList<quint64>{777};
        QTest::newRow("constant") << QList<quint64>(1000, 5000);
        QTest::newRow("exact range 0 to 63") << sample(64, [n = 0]() mutable { return n++; });
        QTest::newRow("uniform 1 to 10000") << sample(10000, [n = 1]() mutable { return n++; });
        // With 990 low values of 1000, rank 990 is the last low one, so the exact p99 is 120. A
        // rank one too high would jump to 300000.
        QTest::newRow("two modes, p99 in the low one") << QList<quint64>(990, 120) + QList<quint64>(10, 300000);
        // Moving five values across puts rank 990 among the 15 high ones, so the exact p99 is
        // 300000 here. The two rows together pin the rank from both sides.
        QTest::newRow("two modes, p99 in the high one") << QList<quint64>(985, 120) + QList<quint64>(15, 300000);
        // 50 times 14000 to the power u, with u from 0 to 1, runs from 50 to 700000 us and spreads
        // the values evenly over the orders of magnitude, so narrow and wide buckets are both
        // used.
        QTest::newRow("log-uniform 50 us to 700 ms") << sample(20000, [&] {
            return std::uint64_t(50.0 * std::pow(14000.0, std::uniform_real_distribution<>(0, 1)(random)));
        });
        QTest::newRow("USB latency, 16 ms with jitter")
            << sample(5000, [&] { return std::uint64_t(std::normal_distribution<>(16000, 400)(random)); });
        QTest::newRow("exponential tail")
            << sample(5000, [&] { return 200 + std::uint64_t(std::exponential_distribution<>(1.0 / 3000)(random)); });
    }
    // Fills a histogram, keeps the same values as an exact sample, and compares the two. Count,
    // minimum and maximum must be exact; percentiles may be off by the bucket's resolution.
    void percentiles()
    {
        QFETCH(QList<quint64>, values);
        RoundTripHistogram histogram;
        for (quint64 v : values)
            histogram.add(v);
        const std::vector<std::uint64_t> exact(values.begin(), values.end());
        QCOMPARE(histogram.count(), std::uint64_t(values.size()));
        QCOMPARE(histogram.min(), std::optional<std::uint64_t>(*std::min_element(exact.begin(), exact.end())));
        QCOMPARE(histogram.max(), std::optional<std::uint64_t>(*std::max_element(exact.begin(), exact.end())));
        // The ends are included: 0.0 gives rank 1, the smallest value, and 1.0 gives rank n, the
        // largest.
        for (const double q : {0.0, 0.5, 0.9, 0.99, 1.0}) {
            const std::uint64_t want = exactPercentile(exact, q);
            const std::uint64_t got = histogram.percentile(q).value();
            // The values are unsigned, so the smaller is taken from the larger; a plain difference
            // would wrap to a huge number when the histogram reads low.
            const std::uint64_t off = got > want ? got - want : want - got;
            // Two values in one bucket differ by at most its width minus 1, hence the strict
            // comparison. In a bucket of width 1 the percentile must be exact.
            QVERIFY2(off < bucketWidthAt(want),
                     qPrintable(QStringLiteral("q %1: %2, exact %3").arg(q).arg(got).arg(want)));
            // Relative resolution: within 1/32 of the value, exact below 64 us.
            QVERIFY(off * 32 <= want);
        }
    }

    void percentileOfNothing()
    {
        // With nothing added the answers are empty optionals, not zeros, which could be taken for
        // measured times.
        const RoundTripHistogram empty;
        QVERIFY(!empty.percentile(0.5));
        QVERIFY(!empty.min());
        QVERIFY(empty.filledBuckets().empty());
    }

    void bucketsTileTheRange()
    {
        // Every value falls in the bucket whose bounds contain it, and the
        // buckets follow each other without gap or overlap.
        for (int i = 1; i < RoundTripHistogram::kBucketCount; ++i) {
            const auto before = RoundTripHistogram::boundsOf(i - 1);
            const auto bucket = RoundTripHistogram::boundsOf(i);
            QCOMPARE(bucket.lowerUs, before.upperUs + 1);
            // Both edges are looked up again, so an error by one in bucketOf() or in boundsOf()
            // shows at whichever edge it shifts.
            QCOMPARE(RoundTripHistogram::bucketOf(bucket.lowerUs), i);
            QCOMPARE(RoundTripHistogram::bucketOf(bucket.upperUs), i);
        }
        QCOMPARE(RoundTripHistogram::boundsOf(RoundTripHistogram::kBucketCount - 1).upperUs,
                 (std::uint64_t(1) << RoundTripHistogram::kTopPower) - 1);
    }

    void timesBeyondTheTopBucket()
    {
        // Over 71 minutes: kept in the top bucket, the maximum still exact.
        RoundTripHistogram histogram;
        // 2 to the power 40 us is about 12.7 days, far above the last bucket's nominal upper
        // bound.
        const std::uint64_t huge = std::uint64_t(1) << 40;
        histogram.add(100);
        histogram.add(huge);
        histogram.add(huge + 5);
        QCOMPARE(histogram.max(), std::optional<std::uint64_t>(huge + 5));
        // Rank 2 of three values is the first huge one, so the median must come from the top
        // bucket. The exact position inside it is lost, which is why the checks allow a range up
        // to the maximum.
        const std::uint64_t median = histogram.percentile(0.5).value();
        QVERIFY(median >= RoundTripHistogram::boundsOf(RoundTripHistogram::kBucketCount - 1).lowerUs);
        QVERIFY(median <= huge + 5);
        const auto buckets = histogram.filledBuckets();
        QCOMPARE(buckets.size(), std::size_t(2));
        QCOMPARE(buckets.back().count, std::uint64_t(2));
        // The last filled bucket reports the real maximum as its upper edge; its nominal bound
        // would lie below the values it holds.
        QCOMPARE(buckets.back().upperUs, huge + 5);
    }
};

// The tests need an event-less core application at most, so they run without a display. The moc
// file is included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestLoopStatistics)
#include "tst_loopstatistics.moc"
