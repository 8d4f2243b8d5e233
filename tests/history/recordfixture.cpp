#include "recordfixture.h"

#include "stats/loopstatistics.h"
#include "stats/runrecord.h"
#include "stats/runrecordjson.h"

#include <QJsonArray>
#include <QTimeZone>

namespace {
QString onOff(bool on) { return on ? QStringLiteral("on") : QStringLiteral("off"); }
QString yesNo(bool on) { return on ? QStringLiteral("Y") : QStringLiteral("N"); }
} // namespace

QJsonObject makeRecord(const RecordShape &shape)
{
    RunRecord r;
    r.toolVersion = QStringLiteral("8.5");
    r.toolCommit = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
    r.host = shape.host;
    r.started = shape.start.toLocalTime();
    if (shape.ended) {
        r.ended = r.started.addSecs(40);
        r.ending = shape.ending;
    }
    r.station = shape.station;
    r.part = shape.part;
    r.result = shape.result;
    const bool firstFormat = shape.runId.isEmpty();
    if (shape.batch || !firstFormat) {
        r.setup = {{QStringLiteral("Baud"), QStringLiteral("9600")}, {QStringLiteral("ComP"), QStringLiteral("1")},
                   {QStringLiteral("LPort"), QStringLiteral("2")},   {QStringLiteral("PPort"), QString()},
                   {QStringLiteral("UseComm"), yesNo(true)},         {QStringLiteral("SendString"), yesNo(false)},
                   {QStringLiteral("DoLoop"), yesNo(true)}};
        if (shape.batch)
            r.setup.push_back({QStringLiteral("Loops"), QStringLiteral("1,2,3,4,5,6,7,8")});
    } else {
        r.setup = {
            {QStringLiteral("baud"), QStringLiteral("9600")},
            {QStringLiteral("COM port"), QStringLiteral("1")},
            {QStringLiteral("LPT/loop port"), QStringLiteral("2")},
            {QStringLiteral("override address"), QString()},
            {QStringLiteral("loop"), QStringLiteral("1")},
            {QStringLiteral("string mode"), onOff(false)},
            {QStringLiteral("loop switching"), onOff(true)},
            {QStringLiteral("COM switching"), onOff(true)},
            {QStringLiteral("automatic switching"), onOff(true)},
            {QStringLiteral("interval"), QStringLiteral("3000")},
        };
    }
    r.devices = {{QStringLiteral("test port"), QStringLiteral("COM1 /dev/ttyUSB0")},
                 {QStringLiteral("loop port"), QStringLiteral("COM2 /dev/ttyUSB1")}};
    r.lineRate = QStringLiteral("asked 9600, line 9615");
    r.countersAtStart = {100, 3};
    r.unit = shape.unit;
    r.operatorName = shape.operatorName;

    LoopStatistics s;
    const std::int64_t startMs = r.started.toMSecsSinceEpoch();
    std::int64_t sentNs = 1'000'000'000;
    for (int loop = 1; loop <= 8; ++loop) {
        const std::int64_t selectedMs = startMs + (loop - 1) * 3000;
        s.loopSelected(loop, selectedMs);
        const bool faulty = shape.faultyLoops.contains(loop);
        int faults = 0;
        for (int i = 0; i < shape.exchangesPerLoop; ++i) {
            ExchangeRecord e;
            e.loop = loop;
            e.switched = true;
            e.bytesSent = 1;
            e.sentAtNs = sentNs;
            e.wallClockMs = selectedMs + 200 + i * 230;
            if (shape.lineErrorsAvailable)
                e.lineErrors = LineCounters{.available = true};
            static constexpr ExchangeOutcome kFaults[] = {ExchangeOutcome::TimeOut, ExchangeOutcome::Mismatch,
                                                          ExchangeOutcome::ShortReply, ExchangeOutcome::NotSent,
                                                          ExchangeOutcome::Abandoned};
            e.outcome = faulty && i % shape.faultEvery == 1 ? kFaults[faults++ % 5] : ExchangeOutcome::Pass;
            if (e.outcome == ExchangeOutcome::Mismatch && shape.lineErrorsAvailable) {
                e.lineErrors.frame = 1;
                e.lineErrors.parity = 2;
                e.lineErrors.overrun = 3;
                e.lineErrors.brk = 4;
                e.lineErrors.bufferOverrun = 5;
            }
            if (e.outcome == ExchangeOutcome::Pass || e.outcome == ExchangeOutcome::Mismatch ||
                e.outcome == ExchangeOutcome::ShortReply) {
                e.repliedAtNs = sentNs + 1'050'000 + (i * 37'000) % 160'000;
                e.bytesReceived = 1;
            }
            s.add(e);
            sentNs += 230'000'000;
        }
    }
    // A loop number outside 1 to 8, not switched: the "other not switched" row.
    s.loopSelected(12, startMs + 30'000, false);
    ExchangeRecord other;
    other.loop = 12;
    other.bytesSent = 1;
    other.bytesReceived = 1;
    other.sentAtNs = sentNs;
    other.repliedAtNs = sentNs + 999;
    other.wallClockMs = startMs + 30'100;
    s.add(other);

    r.addSetupChange(startMs + 7400, firstFormat && !shape.batch ? QStringLiteral("baud") : QStringLiteral("Baud"),
                     QStringLiteral("4800"));
    r.addSetupChange(startMs + 7500,
                     firstFormat && !shape.batch ? QStringLiteral("automatic switching") : QStringLiteral("AutoLoop"),
                     firstFormat && !shape.batch ? onOff(false) : yesNo(false));
    r.countersAtEnd = {r.countersAtStart.nPassCount + std::int32_t(s.total().passes),
                       r.countersAtStart.nErrorCount + std::int32_t(s.total().errors)};
    if (shape.batch) {
        bool passed = true;
        for (int loop = 1; loop <= 8; ++loop) {
            const bool ok = !shape.faultyLoops.contains(loop);
            passed = passed && ok;
            r.loopVerdicts.push_back(
                {LoopKey::of(loop, true), ok, ok ? QString() : QStringLiteral("errors over 0 (\"max\")")});
        }
        r.runPassed = passed;
        r.batchOptions = {{QStringLiteral("loops"), QStringLiteral("1,2,3,4,5,6,7,8")},
                          {QStringLiteral("perLoop"), QString::number(shape.exchangesPerLoop)},
                          {QStringLiteral("maxErrors"), QStringLiteral("0")},
                          {QStringLiteral("giveUpAfter"), QStringLiteral("20")}};
    }
    QJsonObject o = RunRecordJson::toObject(r, s);
    if (!firstFormat) {
        o.insert(QStringLiteral("format"), 2);
        o.insert(QStringLiteral("runId"), shape.runId);
    }
    return o;
}

QJsonObject loopRow(const QJsonObject &record, const QString &label)
{
    for (const QJsonValue &v : record.value(QLatin1String("loops")).toArray())
        if (v.toObject().value(QLatin1String("label")).toString() == label)
            return v.toObject();
    return {};
}
