/*
 * Answers questions about recorded runs: it composes SQL for a filter, executes it on the caller's
 * database and reads the rows into summaries. The condition text and the bound values are made
 * separately from the same RunFilter, so runCondition and bindFilter must agree on which parts are
 * set. Result columns are read by position, which ties each SELECT list to the function that reads
 * it. A failed query fills *error and gives an empty list; success leaves *error untouched, so the
 * caller should pass it in empty to tell a failure from no rows.
 */
#include "history/historyquery.h"

#include "history/looptotals.h"
#include "history/sqlerror.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QTimeZone>

namespace {

// The runs a filter selects, as a condition on "r" (runs).
QString runCondition(const RunFilter &filter)
{
    // An always true start lets each part be appended with AND, and an empty filter then selects
    // every run.
    QString where = QStringLiteral("1 = 1");
    if (filter.unit)
        where += QStringLiteral(" AND r.unit = :unit");
    if (filter.part)
        where += QStringLiteral(" AND r.part = :part");
    // This compares text, which follows time only while both sides have the same fixed-width UTC
    // form, as sinceUtcText makes it.
    if (!filter.sinceUtc.isEmpty())
        where += QStringLiteral(" AND r.start_utc >= :since");
    // A verdict, where there is one, decides alone: a run that passed within its limits is left
    // out even with errors. Only a run without a verdict is judged by the errors in its 'total'
    // row.
    if (filter.failedOnly)
        where += QStringLiteral(" AND (r.verdict_passed = 0 OR (r.verdict_passed IS NULL AND EXISTS"
                                " (SELECT 1 FROM loops t WHERE t.run_id = r.run_id AND t.label = 'total'"
                                " AND t.errors > 0)))");
    // Has to come last, because it wraps the parts gathered so far: with a part and a limit of 10
    // it picks the ten newest runs of that part. As a subquery it limits runs even where the outer
    // query returns loops or units. The run id settles equal start times, so the same runs are
    // picked each time.
    if (filter.limit)
        where = QStringLiteral("r.run_id IN (SELECT r.run_id FROM runs r WHERE %1"
                               " ORDER BY r.start_utc DESC, r.run_id LIMIT :limit)")
                    .arg(where);
    return where;
}

// Repeats the tests of runCondition one for one, so that each placeholder in the text gets its
// value; failedOnly has none. Values are bound and never pasted into the SQL, so a quote in a unit
// name does no harm to the statement.
void bindFilter(QSqlQuery &q, const RunFilter &filter)
{
    if (filter.unit)
        q.bindValue(QStringLiteral(":unit"), *filter.unit);
    if (filter.part)
        q.bindValue(QStringLiteral(":part"), *filter.part);
    if (!filter.sinceUtc.isEmpty())
        q.bindValue(QStringLiteral(":since"), filter.sinceUtc);
    if (filter.limit)
        q.bindValue(QStringLiteral(":limit"), qint64(*filter.limit));
}

bool run(QSqlQuery &q, const QString &sql, const RunFilter &filter, QString *error)
{
    // Must be set before exec() to take effect. Rows can then only be read onwards with next(),
    // which is how the readers here use them, and the driver need not cache them.
    q.setForwardOnly(true);
    if (!q.prepare(sql)) {
        *error = sqlErrorText(q.lastError(), sql);
        return false;
    }
    // Binding follows prepare(), which is what makes the placeholders known to the query.
    bindFilter(q, filter);
    if (!q.exec()) {
        *error = sqlErrorText(q.lastError(), sql);
        return false;
    }
    return true;
}

std::optional<double> rate(qint64 errors, qint64 exchanges)
{
    // A loop or run without exchanges has no rate, which is not the same as a rate of 0. Otherwise
    // the result is in percent: 3 errors in 200 exchanges give 1.5.
    if (exchanges <= 0)
        return std::nullopt;
    return double(errors) * 100.0 / double(exchanges);
}

// Runs recorded before stations were named count under their host.
QString stationOf(const QString &r) { return QStringLiteral("COALESCE(%1station, %1host)").arg(r); }

// The run's result as recorded, else as its ending and verdict tell it
// (runs recorded before results were).
QString resultOf(const QString &r)
{
    // The argument is a prefix with its dot, such as "r.". The first matching WHEN wins, so the
    // ending outranks the verdict: a run with its port lost is an 'error' even with verdict_passed
    // = 0. A run still going, or one that ended otherwise without a verdict, gives NULL.
    return QStringLiteral("COALESCE(%1result, CASE WHEN %1ending IN ('port lost', 'open failed') THEN 'error'"
                          " WHEN %1ending IN ('interrupted', 'abandoned') THEN 'aborted'"
                          " WHEN %1ending = 'running' THEN NULL"
                          " WHEN %1verdict_passed = 1 THEN 'passed' WHEN %1verdict_passed = 0 THEN 'failed' END)")
        .arg(r);
}

std::optional<double> secondsBetween(const QString &startUtc, const QString &endUtc)
{
    const QDateTime start = QDateTime::fromString(startUtc, Qt::ISODateWithMs);
    const QDateTime end = QDateTime::fromString(endUtc, Qt::ISODateWithMs);
    // A run without a recorded end comes here with an empty text, which is no valid time, and so
    // has no duration.
    if (!start.isValid() || !end.isValid())
        return std::nullopt;
    return double(start.msecsTo(end)) / 1000.0;
}

// The limits a batch run was judged by, from its own options.
QJsonObject limitsOf(const QString &batchOptionsJson)
{
    // Empty or unreadable JSON gives an empty object, hence no limits and no error.
    const QJsonObject options = QJsonDocument::fromJson(batchOptionsJson.toUtf8()).object();
    QJsonObject limits;
    // The keys that HistoryOutput::limitsText looks for; a further limit has to be added in both
    // places.
    for (const char *key : {"perLoop", "maxErrors", "maxErrorRate"})
        if (options.contains(QLatin1String(key)))
            limits.insert(QLatin1String(key), options.value(QLatin1String(key)));
    return limits;
}

} // namespace

namespace HistoryQuery {

// The text returned still holds the filter's placeholders, so whoever executes it has to call
// bindFilter after preparing it.
QString sqlOf(Question question, const RunFilter &filter)
{
    // The kept per-loop sums cover the whole history, so they can answer only when nothing narrows
    // the selection. A new filter field has to be tested here too, besides runCondition and
    // bindFilter, or the unfiltered sums would be returned for it.
    const bool everyRun =
        !filter.unit && !filter.part && filter.sinceUtc.isEmpty() && !filter.failedOnly && !filter.limit;
    switch (question) {
    // The LEFT JOIN keeps runs that have no 'total' row; their exchanges and errors are NULL and
    // are read as 0.
    case Question::Runs:
        return QStringLiteral(
                   "SELECT r.run_id, r.start_local, r.start_utc, r.end_local, r.host, r.unit, r.operator_name,"
                   " r.mode, r.baud, r.ending, r.verdict_passed, t.exchanges, t.errors,"
                   " %2, r.part, %3, r.duration_seconds, r.end_utc, r.batch_options"
                   " FROM runs r LEFT JOIN loops t ON t.run_id = r.run_id AND t.label = 'total'"
                   " WHERE %1 ORDER BY r.start_utc DESC, r.run_id")
            .arg(runCondition(filter), stationOf(QStringLiteral("r.")), resultOf(QStringLiteral("r.")));
    // A loop counts as run only where it had exchanges: rows with 100, 0 and 50 give 2 runs and
    // 150 exchanges, and HAVING drops a loop that never ran. The 'total' rows are left out, as
    // they would come back as a loop of their own. Both texts must give the same six columns in
    // this order.
    case Question::LoopSums:
        if (everyRun)
            return LoopTotals::sumsSql();
        return QStringLiteral(
                   "SELECT l.label, SUM(CASE WHEN l.exchanges > 0 THEN 1 ELSE 0 END), SUM(l.exchanges),"
                   " SUM(l.errors), MIN(l.loop_number), MAX(l.switched) FROM loops l WHERE l.label <> 'total'"
                   " AND l.run_id IN (SELECT r.run_id FROM runs r WHERE %1) GROUP BY l.label"
                   " HAVING SUM(CASE WHEN l.exchanges > 0 THEN 1 ELSE 0 END) > 0")
            .arg(runCondition(filter));
    // DISTINCT counts a unit once for a loop, however many of its runs failed there.
    case Question::LoopUnitsFailed:
        if (everyRun)
            return LoopTotals::unitsFailedSql();
        // From the selected runs to their loop rows (the key), not through
        // every failing row of the history.
        return QStringLiteral("SELECT l.label, COUNT(DISTINCT %2) FROM loops l JOIN runs u ON u.run_id = l.run_id"
                              " WHERE l.label <> 'total' AND %3"
                              " AND l.run_id IN (SELECT r.run_id FROM runs r WHERE %1) GROUP BY l.label")
            .arg(runCondition(filter), LoopTotals::unitOrNone(QStringLiteral("u.")),
                 LoopTotals::failedOnLoop(QStringLiteral("l.")));
    // For runs that failed, were aborted and then passed, the latest result is 'passed' and the
    // first judged one 'failed'; the aborted run is numbered in a partition of its own and cannot
    // take first place. MAX merely picks the one row where the CASE is not NULL. The filter
    // applies before the numbering, so first and latest mean among the selected runs.
    case Question::Units: {
        // Each unit's runs numbered from the newest and, among those with a
        // verdict, from the oldest.
        return QStringLiteral(
                   "SELECT unit, COUNT(*), MIN(start_utc), MAX(start_utc),"
                   " MAX(CASE WHEN newest = 1 THEN part END), MAX(CASE WHEN newest = 1 THEN res END),"
                   " MAX(CASE WHEN judged = 1 AND oldest = 1 THEN res END)"
                   " FROM (SELECT r.unit, r.part, r.start_utc, %2 AS res,"
                   " CASE WHEN %2 IN ('passed', 'failed') THEN 1 ELSE 0 END AS judged,"
                   " ROW_NUMBER() OVER (PARTITION BY r.unit ORDER BY r.start_utc DESC, r.run_id DESC) AS newest,"
                   " ROW_NUMBER() OVER (PARTITION BY r.unit, CASE WHEN %2 IN ('passed', 'failed') THEN 1 ELSE 0 END"
                   " ORDER BY r.start_utc, r.run_id) AS oldest"
                   " FROM runs r WHERE r.unit IS NOT NULL AND %1) x"
                   " GROUP BY unit ORDER BY unit")
            .arg(runCondition(filter), resultOf(QStringLiteral("r.")));
    }
    // Runs without a passed or failed result are dropped before numbering, so a unit with no other
    // runs is not counted. If one unit fails and then passes and another passes at once, the row
    // says 2 units, 1 passed first time, 2 passed finally. A missing part becomes '', which the
    // JSON output turns back into null.
    case Question::Yield: {
        // A unit counts once per station and part: first-time pass by its
        // oldest judged run there, final pass by its newest.
        return QStringLiteral(
                   "SELECT station, part, COUNT(*), SUM(first_pass), SUM(final_pass) FROM"
                   " (SELECT station, part, unit,"
                   " MAX(CASE WHEN oldest = 1 AND res = 'passed' THEN 1 ELSE 0 END) AS first_pass,"
                   " MAX(CASE WHEN newest = 1 AND res = 'passed' THEN 1 ELSE 0 END) AS final_pass"
                   " FROM (SELECT station, part, unit, res,"
                   " ROW_NUMBER() OVER (PARTITION BY station, part, unit ORDER BY start_utc, run_id) AS oldest,"
                   " ROW_NUMBER() OVER (PARTITION BY station, part, unit ORDER BY start_utc DESC, run_id DESC) AS "
                   "newest"
                   " FROM (SELECT %2 AS station, COALESCE(r.part, '') AS part, r.unit, r.start_utc, r.run_id, %3 AS res"
                   " FROM runs r WHERE r.unit IS NOT NULL AND %1) judged WHERE res IN ('passed', 'failed')) numbered"
                   " GROUP BY station, part, unit) per_unit"
                   " GROUP BY station, part ORDER BY station, part")
            .arg(runCondition(filter), stationOf(QStringLiteral("r.")), resultOf(QStringLiteral("r.")));
    }
    }
    return QString();
}

std::vector<RunSummary> runs(QSqlDatabase db, const RunFilter &filter, QString *error)
{
    QSqlQuery q(db);
    const QString sql = sqlOf(Question::Runs, filter);
    std::vector<RunSummary> out;
    if (!run(q, sql, filter, error))
        return out;
    while (q.next()) {
        RunSummary s;
        s.runId = q.value(0).toString();
        s.startLocal = q.value(1).toString();
        s.startUtc = q.value(2).toString();
        s.endLocal = q.value(3).toString();
        s.host = q.value(4).toString();
        s.unit = q.value(5).toString();
        s.operatorName = q.value(6).toString();
        s.mode = q.value(7).toString();
        s.baud = q.value(8).toString();
        s.ending = q.value(9).toString();
        // A NULL verdict leaves passed unset; converting it would make it a failure.
        if (!q.value(10).isNull())
            s.passed = q.value(10).toLongLong() != 0;
        s.exchanges = q.value(11).toLongLong();
        s.errors = q.value(12).toLongLong();
        s.station = q.value(13).toString();
        s.part = q.value(14).toString();
        s.result = q.value(15).toString();
        // The recorded duration is preferred; without one it is worked out from the two UTC times,
        // and stays unset while there is no end.
        if (!q.value(16).isNull())
            s.durationSeconds = q.value(16).toDouble();
        else
            s.durationSeconds = secondsBetween(s.startUtc, q.value(17).toString());
        s.limits = limitsOf(q.value(18).toString());
        out.push_back(s);
    }
    return out;
}

// Runs two queries and joins their rows by label in memory. The summaries are copied to the result
// only at the end, so a failure of the second query returns an empty list and not one with
// incomplete counts.
std::vector<LoopSummary> byLoop(QSqlDatabase db, const RunFilter &filter, QString *error)
{
    // The sums per loop; over every run from the sums the writer keeps, else
    // over the selected runs' loop rows.
    QSqlQuery sums(db);
    const QString sumsSql = sqlOf(Question::LoopSums, filter);
    std::vector<LoopSummary> out;
    if (!run(sums, sumsSql, filter, error))
        return out;
    // Sort keys held beside each summary for the ordering below; they do not reach the caller.
    struct Order {
        bool other;
        qint64 loop;
        qint64 switched;
    };
    std::vector<std::pair<Order, LoopSummary>> rows;
    while (sums.next()) {
        LoopSummary s;
        s.label = sums.value(0).toString();
        s.runs = sums.value(1).toLongLong();
        s.exchanges = sums.value(2).toLongLong();
        s.errors = sums.value(3).toLongLong();
        s.errorRatePercent = rate(s.errors, s.exchanges);
        // A NULL loop number marks a row that is not a numbered loop. It would convert to 0 and
        // sort first, hence the separate flag.
        rows.push_back({{sums.value(4).isNull(), sums.value(4).toLongLong(), sums.value(5).toLongLong()}, s});
    }
    // A loop "failed on a unit" when it ran in a run of that unit and the
    // run's verdict on it failed (errors, in a run without verdicts); runs
    // without a unit count as the unit "(no unit)".
    QSqlQuery units(db);
    const QString unitsSql = sqlOf(Question::LoopUnitsFailed, filter);
    if (!run(units, unitsSql, filter, error))
        return out;
    // A loop with no failing unit has no row here and keeps its initial count.
    while (units.next())
        for (auto &[order, s] : rows)
            if (s.label == units.value(0).toString())
                s.unitsFailed = units.value(1).toLongLong();
    // Loops 1 to 8 (switched before not switched), then the others.
    std::sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) {
        // Each key is compared only when the ones before it are equal, as std::sort needs for a
        // consistent order. The result runs: loop 2 switched, loop 2 not switched, loop 3, then
        // the unnumbered ones by label.
        if (a.first.other != b.first.other)
            return !a.first.other;
        if (a.first.loop != b.first.loop)
            return a.first.loop < b.first.loop;
        if (a.first.switched != b.first.switched)
            return a.first.switched > b.first.switched;
        return a.second.label < b.second.label;
    });
    for (auto &[order, s] : rows)
        out.push_back(s);
    return out;
}

std::vector<UnitSummary> units(QSqlDatabase db, const RunFilter &filter, QString *error)
{
    const QString sql = sqlOf(Question::Units, filter);
    QSqlQuery q(db);
    std::vector<UnitSummary> out;
    if (!run(q, sql, filter, error))
        return out;
    while (q.next()) {
        UnitSummary u;
        u.unit = q.value(0).toString();
        u.runs = q.value(1).toLongLong();
        u.firstStartUtc = q.value(2).toString();
        u.lastStartUtc = q.value(3).toString();
        u.part = q.value(4).toString();
        u.latestResult = q.value(5).toString();
        // NULL means that no run of the unit was judged, so the answer stays open; otherwise the
        // text is 'passed' or 'failed'.
        if (!q.value(6).isNull())
            u.passedFirstTime = q.value(6).toString() == QLatin1String("passed");
        out.push_back(u);
    }
    return out;
}

std::vector<YieldSummary> yield(QSqlDatabase db, const RunFilter &filter, QString *error)
{
    const QString sql = sqlOf(Question::Yield, filter);
    QSqlQuery q(db);
    std::vector<YieldSummary> out;
    if (!run(q, sql, filter, error))
        return out;
    while (q.next()) {
        YieldSummary y;
        y.station = q.value(0).toString();
        y.part = q.value(1).toString();
        y.units = q.value(2).toLongLong();
        y.passedFirstTime = q.value(3).toLongLong();
        y.passedFinally = q.value(4).toLongLong();
        out.push_back(y);
    }
    return out;
}

std::vector<LoopRatePoint> loopRates(QSqlDatabase db, const RunFilter &filter, QString *error)
{
    QSqlQuery q(db);
    // Gives one point per run and loop, oldest run first. A limit still selects the newest runs,
    // which are then put in ascending order.
    const QString sql = QStringLiteral("SELECT r.run_id, r.start_utc, l.label, l.errors, l.exchanges"
                                       " FROM loops l JOIN runs r ON r.run_id = l.run_id"
                                       " WHERE l.label <> 'total' AND %1"
                                       " ORDER BY r.start_utc, r.run_id, l.row_order")
                            .arg(runCondition(filter));
    std::vector<LoopRatePoint> out;
    if (!run(q, sql, filter, error))
        return out;
    while (q.next()) {
        LoopRatePoint p;
        p.runId = q.value(0).toString();
        p.startUtc = q.value(1).toString();
        p.label = q.value(2).toString();
        // A loop without exchanges in a run still gives a point, but one without a rate.
        p.errorRatePercent = rate(q.value(3).toLongLong(), q.value(4).toLongLong());
        out.push_back(p);
    }
    return out;
}

// The condition names the runs table as r, so the caller's query must use that alias and then bind
// the values with bindFilter.
QString runConditionSql(const RunFilter &filter) { return runCondition(filter); }
// The leading :: reaches the file's own bindFilter; without it this function would call itself
// without end.
void bindFilter(QSqlQuery &q, const RunFilter &filter) { ::bindFilter(q, filter); }
QString stationSql(const QString &alias) { return stationOf(alias); }
QString resultSql(const QString &alias) { return resultOf(alias); }

// Takes a date or an ISO date and time; without an offset it is read as local time. A bare date
// means the start of the local day, so in a zone one hour ahead of UTC it becomes 23:00:00.000Z of
// the day before.
QString sinceUtcText(const QString &text)
{
    const QString t = text.trimmed();
    QDateTime when;
    const QDate date = QDate::fromString(t, Qt::ISODate);
    // The length test keeps a text that also has a time out of this branch, where the time would
    // be lost.
    if (date.isValid() && t.size() == 10)
        when = date.startOfDay();
    else
        when = QDateTime::fromString(t, Qt::ISODateWithMs);
    // Unreadable input gives an empty string, which runCondition takes as no start limit, so a
    // caller has to check for it before filling a filter.
    if (!when.isValid())
        return QString();
    // Milliseconds are written even when zero, so the text has a constant width and compares
    // correctly as text.
    return when.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

} // namespace HistoryQuery
