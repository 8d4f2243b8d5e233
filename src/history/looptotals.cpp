#include "history/looptotals.h"

#include "history/sqlerror.h"

#include <QSqlQuery>

namespace {

// Key columns cannot be null on PostgreSQL: a loop row without a loop number
// or switching is kept under -1, which no loop number or flag takes.
const QString kTotalsOfRun = QStringLiteral(
    "INSERT INTO loop_totals (label, loop_key, switched_key, runs, exchanges, errors)"
    " SELECT label, COALESCE(loop_number, -1), COALESCE(switched, -1), %1COUNT(*),"
    " %1COALESCE(SUM(exchanges), 0), %1COALESCE(SUM(errors), 0)"
    " FROM loops WHERE run_id = :run_id AND label <> 'total'"
    " GROUP BY label, COALESCE(loop_number, -1), COALESCE(switched, -1) ORDER BY 1, 2, 3"
    " ON CONFLICT (label, loop_key, switched_key) DO UPDATE SET runs = loop_totals.runs + excluded.runs,"
    " exchanges = loop_totals.exchanges + excluded.exchanges, errors = loop_totals.errors + excluded.errors");

const QString kUnitFailuresUpsert =
    QStringLiteral(" ON CONFLICT (label, unit) DO UPDATE SET runs = loop_unit_failures.runs + excluded.runs");

bool exec(QSqlQuery &q, const QString &sql, const QString &runId, const QVariant &unit, QString *error)
{
    if (!q.prepare(sql)) {
        *error = sqlErrorText(q.lastError(), sql);
        return false;
    }
    q.bindValue(QStringLiteral(":run_id"), runId);
    if (unit.isValid())
        q.bindValue(QStringLiteral(":unit"), unit);
    if (!q.exec()) {
        *error = sqlErrorText(q.lastError(), sql);
        return false;
    }
    return true;
}

} // namespace

namespace LoopTotals {

QString takeOut(QSqlDatabase db, const QString &runId, const QVariant &oldUnit)
{
    QString error;
    QSqlQuery q(db);
    if (!exec(q, kTotalsOfRun.arg(QLatin1Char('-')), runId, QVariant(), &error))
        return error;
    if (oldUnit.isNull())
        return QString();
    const QString sql = QStringLiteral("INSERT INTO loop_unit_failures (label, unit, runs)"
                                       " SELECT label, CAST(:unit AS TEXT), -COUNT(*) FROM loops"
                                       " WHERE run_id = :run_id AND label <> 'total'"
                                       " AND (errors > 0 OR verdict_passed = 0)"
                                       " GROUP BY label ORDER BY 1")
        + kUnitFailuresUpsert;
    QSqlQuery units(db);
    exec(units, sql, runId, oldUnit.toString(), &error);
    return error;
}

QString addIn(QSqlDatabase db, const QString &runId)
{
    QString error;
    QSqlQuery q(db);
    if (!exec(q, kTotalsOfRun.arg(QString()), runId, QVariant(), &error))
        return error;
    const QString sql = QStringLiteral("INSERT INTO loop_unit_failures (label, unit, runs)"
                                       " SELECT l.label, r.unit, COUNT(*) FROM loops l"
                                       " JOIN runs r ON r.run_id = l.run_id"
                                       " WHERE l.run_id = :run_id AND l.label <> 'total' AND r.unit IS NOT NULL"
                                       " AND (l.errors > 0 OR l.verdict_passed = 0)"
                                       " GROUP BY l.label, r.unit ORDER BY 1, 2")
        + kUnitFailuresUpsert;
    QSqlQuery units(db);
    exec(units, sql, runId, QVariant(), &error);
    return error;
}

QString sumsSql()
{
    return QStringLiteral("SELECT label, SUM(runs), SUM(exchanges), SUM(errors), MIN(NULLIF(loop_key, -1)),"
                          " MAX(NULLIF(switched_key, -1)) FROM loop_totals WHERE runs > 0 GROUP BY label");
}

QString unitsFailedSql()
{
    return QStringLiteral("SELECT label, COUNT(*) FROM loop_unit_failures WHERE runs > 0 GROUP BY label");
}

} // namespace LoopTotals
