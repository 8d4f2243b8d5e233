#include "samplerun.h"

#include <QTimeZone>

SampleRun sampleRun()
{
    SampleRun run;
    RunRecord &r = run.record;
    r.runId = QStringLiteral("4f0c7a1e-9b2d-4c55-8e3a-2d61b7f0c913");
    r.toolVersion = QStringLiteral("8.5");
    r.toolCommit = QStringLiteral("26a47d566d0c52e138c15f7f59a49f54cd393e0a");
    r.host = QStringLiteral("bench3");
    r.started = QDateTime(QDate(2024, 5, 1), QTime(14, 51, 30, 120));
    r.ended = r.started.addSecs(27);
    r.ending = RunEnd::Stopped;
    r.setup = {{QStringLiteral("Baud"), QStringLiteral("57000")}, {QStringLiteral("ComP"), QStringLiteral("1")},
               {QStringLiteral("LPort"), QStringLiteral("2")},    {QStringLiteral("PPort"), QString()},
               {QStringLiteral("Loop"), QStringLiteral("1")},     {QStringLiteral("UseComm"), QStringLiteral("Y")},
               {QStringLiteral("AutoLoop"), QStringLiteral("Y")}, {QStringLiteral("SendString"), QStringLiteral("N")},
               {QStringLiteral("DoLoop"), QStringLiteral("Y")},   {QStringLiteral("Interval"), QStringLiteral("3000")}};
    r.devices = {{QStringLiteral("test port"), QStringLiteral("COM1 /dev/ttyUSB0")},
                 {QStringLiteral("loop port"), QStringLiteral("COM2 /dev/ttyUSB1")}};
    r.countersAtStart = {1200, 7};

    const std::int64_t startMs = r.started.toMSecsSinceEpoch();
    LoopStatistics &s = run.statistics;
    std::int64_t sentNs = 1'000'000'000;
    for (int loop = 1; loop <= 8; ++loop) {
        const std::int64_t selectedMs = startMs + (loop - 1) * 3000;
        s.loopSelected(loop, selectedMs);
        for (int i = 0; i < 12; ++i) {
            ExchangeRecord e;
            e.loop = loop;
            e.switched = true;
            e.bytesSent = 1;
            e.sentAtNs = sentNs;
            e.wallClockMs = selectedMs + 200 + i * 230;
            e.lineErrors = LineCounters{.available = true};
            const bool faulty = loop == 5 && i % 3 == 1;
            if (faulty && i == 10) {
                e.outcome = ExchangeOutcome::Mismatch;
                e.lineErrors.frame = 1;
            } else {
                e.outcome = faulty ? ExchangeOutcome::TimeOut : ExchangeOutcome::Pass;
            }
            if (e.outcome != ExchangeOutcome::TimeOut) {
                e.repliedAtNs = sentNs + 1'050'000 + (i * 37'000) % 160'000;
                e.bytesReceived = 1;
            }
            s.add(e);
            sentNs += 230'000'000;
        }
    }
    r.addSetupChange(startMs + 7400, QStringLiteral("Baud"), QStringLiteral("38400"));
    r.countersAtEnd = {r.countersAtStart.nPassCount + std::int32_t(s.total().passes),
                       r.countersAtStart.nErrorCount + std::int32_t(s.total().errors)};
    return run;
}
