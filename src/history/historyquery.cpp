#include "history/historyquery.h"

#include "history/looptotals.h"
#include "history/sqlerror.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QTimeZone>

namespace {

// The runs a filter selects, as a condition on "r" (runs).
QString runCondition(const RunFilter &filter)
{
    QString where = QStringLiteral("1 = 1");
    if (filter.unit)
        where += QStringLiteral(" AND r.unit = :unit");
    if (!filter.sinceUtc.isEmpty())
        where += QStringLiteral(" AND r.start_utc >= :since");
    if (filter.failedOnly)
        where += QStringLiteral(" AND (r.verdict_passed = 0 OR (r.verdict_passed IS NULL AND EXISTS"
                                " (SELECT 1 FROM loops t WHERE t.run_id = r.run_id AND t.label = 'total'"
                                " AND t.errors > 0)))");
    if (filter.limit)
        where = QStringLiteral("r.run_id IN (SELECT r.run_id FROM runs r WHERE %1"
                               " ORDER BY r.start_utc DESC, r.run_id LIMIT :limit)")
                    .arg(where);
    return where;
}

void bindFilter(QSqlQuery &q, const RunFilter &filter)
{
    if (filter.unit)
        q.bindValue(QStringLiteral(":unit"), *filter.unit);
    if (!filter.sinceUtc.isEmpty())
        q.bindValue(QStringLiteral(":since"), filter.sinceUtc);
    if (filter.limit)
        q.bindValue(QStringLiteral(":limit"), qint64(*filter.limit));
}

bool run(QSqlQuery &q, const QString &sql, const RunFilter &filter, QString *error)
{
    q.setForwardOnly(true);
    if (!q.prepare(sql)) {
        *error = sqlErrorText(q.lastError(), sql);
        return false;
    }
    bindFilter(q, filter);
    if (!q.exec()) {
        *error = sqlErrorText(q.lastError(), sql);
        return false;
    }
    return true;
}

std::optional<double> rate(qint64 errors, qint64 exchanges)
{
    if (exchanges <= 0)
        return std::nullopt;
    return double(errors) * 100.0 / double(exchanges);
}

} // namespace

namespace HistoryQuery {

std::vector<RunSummary> runs(QSqlDatabase db, const RunFilter &filter, QString *error)
{
    QSqlQuery q(db);
    const QString sql =
        QStringLiteral("SELECT r.run_id, r.start_local, r.start_utc, r.end_local, r.host, r.unit, r.operator_name,"
                       " r.mode, r.baud, r.ending, r.verdict_passed, t.exchanges, t.errors"
                       " FROM runs r LEFT JOIN loops t ON t.run_id = r.run_id AND t.label = 'total'"
                       " WHERE %1 ORDER BY r.start_utc DESC, r.run_id")
            .arg(runCondition(filter));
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
        if (!q.value(10).isNull())
            s.passed = q.value(10).toLongLong() != 0;
        s.exchanges = q.value(11).toLongLong();
        s.errors = q.value(12).toLongLong();
        out.push_back(s);
    }
    return out;
}

std::vector<LoopSummary> byLoop(QSqlDatabase db, const RunFilter &filter, QString *error)
{
    const bool everyRun = !filter.unit && filter.sinceUtc.isEmpty() && !filter.failedOnly && !filter.limit;
    // The sums per loop; over every run from the sums the writer keeps, else
    // over the selected runs' loop rows.
    QSqlQuery sums(db);
    const QString sumsSql =
        everyRun
            ? LoopTotals::sumsSql()
            : QStringLiteral("SELECT l.label, SUM(CASE WHEN l.exchanges > 0 THEN 1 ELSE 0 END), SUM(l.exchanges),"
                             " SUM(l.errors), MIN(l.loop_number), MAX(l.switched) FROM loops l WHERE l.label <> 'total'"
                             " AND l.run_id IN (SELECT r.run_id FROM runs r WHERE %1) GROUP BY l.label"
                             " HAVING SUM(CASE WHEN l.exchanges > 0 THEN 1 ELSE 0 END) > 0")
                  .arg(runCondition(filter));
    std::vector<LoopSummary> out;
    if (!run(sums, sumsSql, filter, error))
        return out;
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
        rows.push_back({{sums.value(4).isNull(), sums.value(4).toLongLong(), sums.value(5).toLongLong()}, s});
    }
    // A loop "failed on a unit" when it ran in a run of that unit and the
    // run's verdict on it failed (errors, in a run without verdicts); runs
    // without a unit count as the unit "(no unit)".
    QSqlQuery units(db);
    const QString unitsSql =
        everyRun ? LoopTotals::unitsFailedSql()
                 // From the selected runs to their loop rows (the key), not through
                 // every failing row of the history.
                 : QStringLiteral("SELECT l.label, COUNT(DISTINCT %2) FROM loops l JOIN runs u ON u.run_id = l.run_id"
                                  " WHERE l.label <> 'total' AND %3"
                                  " AND l.run_id IN (SELECT r.run_id FROM runs r WHERE %1) GROUP BY l.label")
                       .arg(runCondition(filter), LoopTotals::unitOrNone(QStringLiteral("u.")),
                            LoopTotals::failedOnLoop(QStringLiteral("l.")));
    if (!run(units, unitsSql, filter, error))
        return out;
    while (units.next())
        for (auto &[order, s] : rows)
            if (s.label == units.value(0).toString())
                s.unitsFailed = units.value(1).toLongLong();
    // Loops 1 to 8 (switched before not switched), then the others.
    std::sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) {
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

std::vector<LoopRatePoint> loopRates(QSqlDatabase db, const RunFilter &filter, QString *error)
{
    QSqlQuery q(db);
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
        p.errorRatePercent = rate(q.value(3).toLongLong(), q.value(4).toLongLong());
        out.push_back(p);
    }
    return out;
}

QString sinceUtcText(const QString &text)
{
    const QString t = text.trimmed();
    QDateTime when;
    const QDate date = QDate::fromString(t, Qt::ISODate);
    if (date.isValid() && t.size() == 10)
        when = date.startOfDay();
    else
        when = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!when.isValid())
        return QString();
    return when.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

} // namespace HistoryQuery
