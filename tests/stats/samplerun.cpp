/*
 * Builds one run from fixed literals through chained SyntheticRun calls: settings and start
 * counters first, then the stepped loops, for which a callback picks the exchanges that go wrong,
 * and last a change of baud rate. The finished run is taken at the end, once everything has been
 * set.
 */
#include "samplerun.h"

#include <QTimeZone>

SampleRun sampleRun()
{
    SyntheticRun run;
    run.toolCommit(QStringLiteral("26a47d566d0c52e138c15f7f59a49f54cd393e0a"))
        .host(QStringLiteral("bench3"))
        .startedAt(QDateTime(QDate(2024, 5, 1), QTime(14, 51, 30, 120)))
        .endedAfter(27, RunEnd::Stopped)
        .setup({{QStringLiteral("Baud"), QStringLiteral("57000")},
                {QStringLiteral("ComP"), QStringLiteral("1")},
                {QStringLiteral("LPort"), QStringLiteral("2")},
                {QStringLiteral("PPort"), QString()},
                {QStringLiteral("Loop"), QStringLiteral("1")},
                {QStringLiteral("UseComm"), QStringLiteral("Y")},
                {QStringLiteral("AutoLoop"), QStringLiteral("Y")},
                {QStringLiteral("SendString"), QStringLiteral("N")},
                {QStringLiteral("DoLoop"), QStringLiteral("Y")},
                {QStringLiteral("Interval"), QStringLiteral("3000")}})
        .countersAtStart(1200, 7);
    // A literal id keeps the record the same from one call to the next.
    run.record().runId = QStringLiteral("4f0c7a1e-9b2d-4c55-8e3a-2d61b7f0c913");
    // Every third reply on loop 5 missing, but one that comes wrong with a
    // framing error.
    run.steppedLoops(12,
                     [](SyntheticExchange &e, int loop, int i) {
                         // Only loop 5 gets past this, and there only i = 1, 4, 7, 10 and so on;
                         // other exchanges keep their defaults.
                         if (loop != 5 || i % 3 != 1)
                             return;
                         if (i == 10)
                             e.outcome(ExchangeOutcome::Mismatch).lineErrors({.available = true, .frame = 1});
                         else
                             e.outcome(ExchangeOutcome::TimeOut);
                     })
        .setupChange(7400, QStringLiteral("Baud"), QStringLiteral("38400"));
    return run.take();
}
