/*
 * Builds the JSON of one run record from a RecordShape, and finds single loop rows in such a
 * record. A SyntheticRun collects the start, setup, exchanges and setup changes, while fields it
 * is not asked to fill are set directly on the record inside it. Taking the run then yields the
 * record with its statistics, which RunRecordJson turns into JSON. An empty runId selects the
 * first format, and together with batch it decides how the setup keys are spelled.
 */
#include "recordfixture.h"

#include "stats/runrecordjson.h"
#include "support/syntheticrun.h"

#include <QJsonArray>
#include <QTimeZone>

namespace {
// The worded setup keys take on and off, the short ones Y and N.
QString onOff(bool on) { return on ? QStringLiteral("on") : QStringLiteral("off"); }
QString yesNo(bool on) { return on ? QStringLiteral("Y") : QStringLiteral("N"); }
} // namespace

QJsonObject makeRecord(const RecordShape &shape)
{
    SyntheticRun run;
    run.toolCommit(QStringLiteral("0123456789abcdef0123456789abcdef01234567"))
        .host(shape.host)
        .station(shape.station)
        .startedAt(shape.start.toLocalTime())
        .countersAtStart(100, 3);
    if (shape.ended)
        run.endedAfter(40, shape.ending);
    const bool firstFormat = shape.runId.isEmpty();
    // A batch record uses the short keys even in the first format; only a first-format record
    // without batch has the worded ones. The setup changes further down repeat this choice and
    // must stay in step with it.
    if (shape.batch || !firstFormat) {
        run.setup({{QStringLiteral("Baud"), QStringLiteral("9600")},
                   {QStringLiteral("ComP"), QStringLiteral("1")},
                   {QStringLiteral("LPort"), QStringLiteral("2")},
                   {QStringLiteral("PPort"), QString()},
                   {QStringLiteral("UseComm"), yesNo(true)},
                   {QStringLiteral("SendString"), yesNo(false)},
                   {QStringLiteral("DoLoop"), yesNo(true)}});
        if (shape.batch)
            run.record().setup.push_back({QStringLiteral("Loops"), QStringLiteral("1,2,3,4,5,6,7,8")});
    } else {
        run.setup({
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
        });
    }
    RunRecord &r = run.record();
    r.part = shape.part;
    r.result = shape.result;
    r.lineRate = QStringLiteral("asked 9600, line 9615");
    r.unit = shape.unit;
    r.operatorName = shape.operatorName;

    // A faulty loop's every n-th exchange fails, each kind of fault in turn.
    run.steppedLoops(shape.exchangesPerLoop, [&](SyntheticExchange &e, int loop, int i) {
        // Comes before the early return, so healthy loops lose their line errors too.
        if (!shape.lineErrorsAvailable)
            e.lineErrors({});
        // With faultEvery 2 the exchanges 1, 3, 5 and so on fail. It must be at least 2, since a
        // remainder by 1 is never 1 and nothing would fail.
        if (!shape.faultyLoops.contains(loop) || i % shape.faultEvery != 1)
            return;
        static constexpr ExchangeOutcome kFaults[] = {ExchangeOutcome::TimeOut, ExchangeOutcome::Mismatch,
                                                      ExchangeOutcome::ShortReply, ExchangeOutcome::NotSent,
                                                      ExchangeOutcome::Abandoned};
        // The division numbers the faults: with faultEvery 2, exchanges 1, 3, 5, 7 and 9 give 0 to
        // 4, one of each kind, and 11 starts again at TimeOut. A run of 4 exchanges per loop gets
        // only a time-out and a mismatch.
        e.outcome(kFaults[i / shape.faultEvery % 5]);
        // Five different figures, so two kinds swapped on the way to the output would show.
        if (e.outcome() == ExchangeOutcome::Mismatch && shape.lineErrorsAvailable)
            e.lineErrors({.available = true, .frame = 1, .parity = 2, .overrun = 3, .brk = 4, .bufferOverrun = 5});
    });
    // A loop number outside 1 to 8, not switched: the "other not switched" row.
    const std::int64_t startMs = run.startMs();
    run.select(12, startMs + 30'000, false)
        .add(SyntheticExchange(12).switched(false).sentAt(run.sendClockNs()).reply(999).at(startMs + 30'100));

    run.setupChange(7400, firstFormat && !shape.batch ? QStringLiteral("baud") : QStringLiteral("Baud"),
                    QStringLiteral("4800"));
    run.setupChange(7500,
                    firstFormat && !shape.batch ? QStringLiteral("automatic switching") : QStringLiteral("AutoLoop"),
                    firstFormat && !shape.batch ? onOff(false) : yesNo(false));
    if (shape.batch) {
        // Verdicts follow faultyLoops, not the counted errors: {5, 3} fails loops 3 and 5 and with
        // them the run. A faulty loop outside 1 to 8 gets no verdict and does not fail the run.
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
    // Taken only after the last change through run or r, so that the record and its statistics
    // cover everything added above.
    const RecordedRun made = run.take();
    QJsonObject o = RunRecordJson::toObject(made.record, made.statistics);
    // The newer format is made by setting these two keys on the finished JSON; a first-format
    // record stays as RunRecordJson gave it.
    if (!firstFormat) {
        o.insert(QStringLiteral("format"), 2);
        o.insert(QStringLiteral("runId"), shape.runId);
    }
    return o;
}

// The label must match exactly. Without a match the object is empty, and numbers read from it
// default to 0, so check for an empty row before trusting a zero.
QJsonObject loopRow(const QJsonObject &record, const QString &label)
{
    for (const QJsonValue &v : record.value(QLatin1String("loops")).toArray())
        if (v.toObject().value(QLatin1String("label")).toString() == label)
            return v.toObject();
    return {};
}
