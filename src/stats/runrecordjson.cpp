/*
 * Builds the JSON object of a run's record from the record and the statistics kept beside it.
 * Small helpers turn counts, times and counter rows into values, and toObject() puts them
 * together, with the same row shape for a loop and for the total. Absence is told in two ways:
 * some keys stay and hold null, others are left out. Nothing is kept between calls, so a record
 * can be converted again and again while its run goes on.
 */
#include "stats/runrecordjson.h"

#include "stats/timetext.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>

namespace {

// The cast settles which QJsonValue constructor is meant. Where std::int64_t is long and qint64 is
// long long, a bare value would fit the bool, int, double and qint64 constructors equally well and
// not compile.
QJsonValue count(std::int64_t value) { return QJsonValue(qint64(value)); }

QJsonObject instant(const QDateTime &time)
{
    return {{QStringLiteral("local"), localTimeText(time)}, {QStringLiteral("utc"), utcTimeText(time)}};
}

// A default QJsonValue is null, so a moment that never came keeps its key and holds null.
QJsonValue optionalInstant(std::optional<std::int64_t> wallClockMs)
{
    return wallClockMs ? QJsonValue(instant(fromWallClockMs(*wallClockMs))) : QJsonValue();
}

// The test is on the optional and not on its value, so a measured 0 is written as 0 and only a
// missing figure as null.
QJsonValue optionalUs(std::optional<std::uint64_t> us) { return us ? QJsonValue(qint64(*us)) : QJsonValue(); }

QJsonObject counters(const RunRecord::Counters &c)
{
    return {{QStringLiteral("nPassCount"), c.nPassCount}, {QStringLiteral("nErrorCount"), c.nErrorCount}};
}

QJsonObject rowObject(const LoopCounters &row)
{
    QJsonObject o;
    o[QStringLiteral("exchanges")] = count(row.exchanges);
    o[QStringLiteral("passes")] = count(row.passes);
    o[QStringLiteral("errors")] = count(row.errors);
    // A row without a rate gives null, which a reader must keep apart from a true 0 percent.
    const auto rate = row.errorRatePercent();
    o[QStringLiteral("errorRatePercent")] = rate ? QJsonValue(*rate) : QJsonValue();
    o[QStringLiteral("errorKinds")] = QJsonObject{
        {QStringLiteral("timeOut"), count(row.timeOuts)},
        {QStringLiteral("mismatch"), count(row.mismatches)},
        {QStringLiteral("shortReply"), count(row.shortReplies)},
        {QStringLiteral("notSent"), count(row.notSent)},
    };
    o[QStringLiteral("abandoned")] = count(row.abandoned);
    // The percentiles are asked for as fractions, 0.5 and 0.99. A figure the row cannot give is
    // null, while the count is a number in either case.
    o[QStringLiteral("roundTripUs")] = QJsonObject{
        {QStringLiteral("count"), qint64(row.roundTrip.count())},
        {QStringLiteral("min"), optionalUs(row.roundTrip.min())},
        {QStringLiteral("median"), optionalUs(row.roundTrip.percentile(0.5))},
        {QStringLiteral("p99"), optionalUs(row.roundTrip.percentile(0.99))},
        {QStringLiteral("max"), optionalUs(row.roundTrip.max())},
    };
    // Null instead of five zeros, so that line errors that were not available are not read as a
    // line without errors.
    if (row.lineErrors.available) {
        o[QStringLiteral("lineErrors")] = QJsonObject{
            {QStringLiteral("frame"), count(row.lineErrors.frame)},
            {QStringLiteral("parity"), count(row.lineErrors.parity)},
            {QStringLiteral("overrun"), count(row.lineErrors.overrun)},
            {QStringLiteral("break"), count(row.lineErrors.brk)},
            {QStringLiteral("bufferOverrun"), count(row.lineErrors.bufferOverrun)},
        };
    } else {
        o[QStringLiteral("lineErrors")] = QJsonValue(); // not available
    }
    o[QStringLiteral("bytesSent")] = count(row.bytesSent);
    o[QStringLiteral("bytesReceived")] = count(row.bytesReceived);
    o[QStringLiteral("firstError")] = optionalInstant(row.firstErrorMs);
    o[QStringLiteral("lastError")] = optionalInstant(row.lastErrorMs);
    o[QStringLiteral("selected")] = QJsonObject{
        {QStringLiteral("times"), count(row.timesSelected)},
        {QStringLiteral("first"), optionalInstant(row.firstSelectedMs)},
        {QStringLiteral("last"), optionalInstant(row.lastSelectedMs)},
    };
    return o;
}

// Compares keys made by LoopKey::of(), as loopRows() does, so a verdict finds the row that was
// added for it. If a loop has two verdicts, the first wins. The pointer leads into the record and
// lasts no longer than its verdict list.
const RunRecord::LoopVerdict *verdictFor(const RunRecord &record, LoopKey key)
{
    for (const RunRecord::LoopVerdict &verdict : record.loopVerdicts)
        if (LoopKey::of(verdict.loop.loop, verdict.loop.switched) == key)
            return &verdict;
    return nullptr;
}

QJsonArray loopRows(const RunRecord &record, const LoopStatistics &statistics)
{
    std::vector<LoopKey> keys = statistics.shownRows();
    // A loop with a verdict is listed even if the table would leave it out.
    for (const RunRecord::LoopVerdict &verdict : record.loopVerdicts) {
        const LoopKey key = LoopKey::of(verdict.loop.loop, verdict.loop.switched);
        // Keeps a loop that is both shown and judged, or judged twice, to a single row.
        if (std::find(keys.begin(), keys.end(), key) == keys.end())
            keys.push_back(key);
    }
    // Loops added for their verdicts stand at the end until now: indexes 1, 2, 5 with 3 appended
    // become 1, 2, 3, 5.
    std::sort(keys.begin(), keys.end(), [](LoopKey a, LoopKey b) { return a.index() < b.index(); });

    QJsonArray rows;
    for (const LoopKey &key : keys) {
        QJsonObject o = rowObject(statistics.row(key));
        // The row for other loops has no single number to give, so it holds null here and is told
        // by its label.
        o[QStringLiteral("loop")] = key.isOther() ? QJsonValue() : QJsonValue(key.loop);
        o[QStringLiteral("label")] = key.label();
        o[QStringLiteral("switched")] = key.switched;
        if (const RunRecord::LoopVerdict *verdict = verdictFor(record, key)) {
            o[QStringLiteral("verdict")] = QJsonObject{
                {QStringLiteral("passed"), verdict->passed},
                {QStringLiteral("reason"), verdict->reason},
            };
        }
        rows.append(o);
    }
    return rows;
}

} // namespace

QJsonObject RunRecordJson::toObject(const RunRecord &record, const LoopStatistics &statistics)
{
    QJsonObject o;
    o[QStringLiteral("format")] = kFormat;
    o[QStringLiteral("runId")] = record.runId;
    o[QStringLiteral("tool")] = QJsonObject{
        {QStringLiteral("name"), QStringLiteral("vodrik2")},
        {QStringLiteral("version"), record.toolVersion},
        {QStringLiteral("commit"), record.toolCommit},
    };
    o[QStringLiteral("host")] = record.host;
    if (!record.station.isEmpty())
        o[QStringLiteral("station")] = record.station;
    // A pid of 0 is the field's default and means none was noted. The boot id goes with the pid
    // because the same number can belong to another process after a restart.
    if (record.pid > 0)
        o[QStringLiteral("process")] =
            QJsonObject{{QStringLiteral("pid"), record.pid}, {QStringLiteral("bootId"), record.bootId}};
    o[QStringLiteral("start")] = instant(record.started);
    // The end key is present during a run too and holds null then, whereas durationSeconds appears
    // only once there is an end.
    o[QStringLiteral("end")] = record.ended ? QJsonValue(instant(*record.ended)) : QJsonValue();
    o[QStringLiteral("ending")] = runEndText(record.ending);
    // Dividing by 1000.0 keeps the milliseconds as a fraction: 90500 ms gives 90.5.
    if (record.ended)
        o[QStringLiteral("durationSeconds")] = double(record.started.msecsTo(*record.ended)) / 1000.0;

    // As an object this does not keep the order of the fields, and a name given twice keeps its
    // last value. The changes below go into an array, because there the order and repeated fields
    // matter.
    QJsonObject setup;
    for (const RunRecord::Field &field : record.setup)
        setup[field.field] = field.value;
    o[QStringLiteral("setup")] = setup;
    QJsonArray changes;
    for (const RunRecord::SetupChange &change : record.setupChanges) {
        changes.append(QJsonObject{
            {QStringLiteral("time"), instant(fromWallClockMs(change.wallClockMs))},
            {QStringLiteral("field"), change.field},
            {QStringLiteral("value"), change.value},
        });
    }
    o[QStringLiteral("setupChanges")] = changes;
    o[QStringLiteral("setupChangesNotKept")] = count(record.setupChangesNotKept);

    QJsonArray devices;
    for (const RunRecord::Device &device : record.devices)
        devices.append(QJsonObject{{QStringLiteral("role"), device.role}, {QStringLiteral("device"), device.device}});
    o[QStringLiteral("devices")] = devices;
    if (record.lineRate)
        o[QStringLiteral("lineRate")] = *record.lineRate;

    // Where the statistics and the window's counters differ, named: what
    // the run's total counted that the counters did not.
    const LoopCounters &total = statistics.total();
    o[QStringLiteral("counters")] = QJsonObject{
        {QStringLiteral("start"), counters(record.countersAtStart)},
        {QStringLiteral("end"), counters(record.countersAtEnd)},
        {QStringLiteral("notOnCounters"), QJsonObject{{QStringLiteral("passes"), count(total.passesNotOnCounter)},
                                                      {QStringLiteral("errors"), count(total.errorsNotOnCounter)}}},
    };

    o[QStringLiteral("loops")] = loopRows(record, statistics);
    o[QStringLiteral("total")] = rowObject(total);
    // No current loop gives null; otherwise the label is written, the same text that the loop's
    // row carries, so the two can be matched.
    const std::optional<LoopKey> current = statistics.currentLoop();
    o[QStringLiteral("currentLoop")] = current ? QJsonValue(current->label()) : QJsonValue();

    if (record.unit)
        o[QStringLiteral("unit")] = *record.unit;
    if (record.part)
        o[QStringLiteral("part")] = *record.part;
    if (record.operatorName)
        o[QStringLiteral("operator")] = *record.operatorName;
    if (!record.batchOptions.empty()) {
        QJsonObject options;
        for (const RunRecord::Field &field : record.batchOptions)
            options[field.field] = field.value;
        o[QStringLiteral("batchOptions")] = options;
    }
    if (record.runPassed)
        o[QStringLiteral("verdict")] = QJsonObject{{QStringLiteral("passed"), *record.runPassed}};
    // Asks resultOf() and does not read record.result directly, so a run whose result was not set
    // can still get one from its ending or verdict. Without any, the key is left out.
    if (const std::optional<RunResult> result = record.resultOf())
        o[QStringLiteral("result")] = runResultText(*result);
    return o;
}

QByteArray RunRecordJson::toJson(const RunRecord &record, const LoopStatistics &statistics)
{
    return QJsonDocument(toObject(record, statistics)).toJson(QJsonDocument::Indented);
}
