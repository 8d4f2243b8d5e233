#include "history/historyquery.h"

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
    QSqlQuery q(db);
    // A loop "failed on a unit" when a run of that unit had errors on it or
    // its verdict failed; runs without a unit name count no unit.
    const QString sql = QStringLiteral(
        "SELECT l.label, COUNT(*), SUM(l.exchanges), SUM(l.errors),"
        " COUNT(DISTINCT CASE WHEN l.errors > 0 OR l.verdict_passed = 0 THEN r.unit END),"
        " MIN(l.loop_number), MAX(l.switched)"
        " FROM loops l JOIN runs r ON r.run_id = l.run_id"
        " WHERE l.label <> 'total' AND %1"
        " GROUP BY l.label"
        " ORDER BY CASE WHEN MIN(l.loop_number) IS NULL THEN 1 ELSE 0 END, MIN(l.loop_number),"
        " MAX(l.switched) DESC, l.label")
                            .arg(runCondition(filter));
    std::vector<LoopSummary> out;
    if (!run(q, sql, filter, error))
        return out;
    while (q.next()) {
        LoopSummary s;
        s.label = q.value(0).toString();
        s.runs = q.value(1).toLongLong();
        s.exchanges = q.value(2).toLongLong();
        s.errors = q.value(3).toLongLong();
        s.unitsFailed = q.value(4).toLongLong();
        s.errorRatePercent = rate(s.errors, s.exchanges);
        out.push_back(s);
    }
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
