/*
 * Keeps two summary tables in step with the loop rows by subtracting and adding one run's share,
 * and holds the SQL that rebuilds and reads them. takeOut() works out what to subtract from the
 * rows still stored, so it must run before they are deleted; addIn() needs the new rows and the
 * run's own row in place. Neither opens a transaction, so the caller's has to cover both calls and
 * the rewrite between them.
 */
#include "history/looptotals.h"

#include "history/sqlerror.h"

#include <QSqlQuery>

namespace {

// Key columns cannot be null on PostgreSQL: a loop row without a loop number
// or switching is kept under -1, which no loop number or flag takes.
const QString kTotalsOfRun = QStringLiteral(
    "INSERT INTO loop_totals (label, loop_key, switched_key, runs, exchanges, errors)"
    " SELECT label, COALESCE(loop_number, -1), COALESCE(switched, -1),"
    " %1SUM(CASE WHEN exchanges > 0 THEN 1 ELSE 0 END),"
    " %1COALESCE(SUM(exchanges), 0), %1COALESCE(SUM(errors), 0)"
    " FROM loops WHERE run_id = :run_id AND label <> 'total'"
    " GROUP BY label, COALESCE(loop_number, -1), COALESCE(switched, -1) ORDER BY 1, 2, 3"
    " ON CONFLICT (label, loop_key, switched_key) DO UPDATE SET runs = loop_totals.runs + excluded.runs,"
    " exchanges = loop_totals.exchanges + excluded.exchanges, errors = loop_totals.errors + excluded.errors");

// The incoming count is added to the stored one, so a negative count subtracts: 5 stored and -1
// coming in leave 4.
const QString kUnitFailuresUpsert =
    QStringLiteral(" ON CONFLICT (label, unit) DO UPDATE SET runs = loop_unit_failures.runs + excluded.runs");

bool exec(QSqlQuery &q, const QString &sql, const QString &runId, const QVariant &unit, QString *error)
{
    if (!q.prepare(sql)) {
        *error = sqlErrorText(q.lastError(), sql);
        return false;
    }
    q.bindValue(QStringLiteral(":run_id"), runId);
    // An invalid unit means the statement has no :unit placeholder to fill.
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

QString noUnit() { return QStringLiteral("(no unit)"); }

// The literal must equal noUnit(): takeOut() binds that text while addIn() uses this SQL, and a
// difference would subtract from another row than the one added to.
QString unitOrNone(const QString &runs) { return QStringLiteral("COALESCE(%1unit, '(no unit)')").arg(runs); }

// With 100 exchanges and 2 errors a loop failed if its verdict is 0 or NULL, but not if it is 1.
// Without exchanges it never counts as failed.
QString failedOnLoop(const QString &loops)
{
    return QStringLiteral("(%1exchanges > 0 AND (%1verdict_passed = 0 OR (%1verdict_passed IS NULL AND %1errors > 0)))")
        .arg(loops);
}

QString takeOut(QSqlDatabase db, const QString &runId, const QVariant &oldUnit)
{
    QString error;
    QSqlQuery q(db);
    // The minus sign lands in front of each of the three sums, so a run with 500 exchanges
    // contributes -500.
    if (!exec(q, kTotalsOfRun.arg(QLatin1Char('-')), runId, QVariant(), &error))
        return error;
    // The unit comes from the caller and not from runs, so the right row is reduced even if the
    // run has since been given another unit. The CAST gives the bare parameter a type.
    const QString sql = QStringLiteral("INSERT INTO loop_unit_failures (label, unit, runs)"
                                       " SELECT label, CAST(:unit AS TEXT), -COUNT(*) FROM loops"
                                       " WHERE run_id = :run_id AND label <> 'total' AND %1"
                                       " GROUP BY label ORDER BY 1")
                            .arg(failedOnLoop(QString())) +
                        kUnitFailuresUpsert;
    QSqlQuery units(db);
    // The error text stays empty on success, so returning it reports either outcome.
    exec(units, sql, runId, oldUnit.isNull() ? noUnit() : oldUnit.toString(), &error);
    return error;
}

QString addIn(QSqlDatabase db, const QString &runId)
{
    QString error;
    QSqlQuery q(db);
    if (!exec(q, kTotalsOfRun.arg(QString()), runId, QVariant(), &error))
        return error;
    // The unit is read through the join, so without the run's row in runs no failure would be
    // counted.
    const QString sql = QStringLiteral("INSERT INTO loop_unit_failures (label, unit, runs)"
                                       " SELECT l.label, %1, COUNT(*) FROM loops l"
                                       " JOIN runs r ON r.run_id = l.run_id"
                                       " WHERE l.run_id = :run_id AND l.label <> 'total' AND %2"
                                       " GROUP BY l.label, %1 ORDER BY 1, 2")
                            .arg(unitOrNone(QStringLiteral("r.")), failedOnLoop(QStringLiteral("l."))) +
                        kUnitFailuresUpsert;
    QSqlQuery units(db);
    exec(units, sql, runId, QVariant(), &error);
    return error;
}

// To be run in this order: the inserts have no ON CONFLICT clause and would collide with rows not
// yet deleted. Their conditions must match those of addIn(), or a refill would give other sums
// than the running upkeep.
QStringList refillSql()
{
    return {
        QStringLiteral("DELETE FROM loop_totals"),
        QStringLiteral("DELETE FROM loop_unit_failures"),
        QStringLiteral("INSERT INTO loop_totals (label, loop_key, switched_key, runs, exchanges, errors)"
                       " SELECT label, COALESCE(loop_number, -1), COALESCE(switched, -1),"
                       " SUM(CASE WHEN exchanges > 0 THEN 1 ELSE 0 END),"
                       " COALESCE(SUM(exchanges), 0), COALESCE(SUM(errors), 0)"
                       " FROM loops WHERE label <> 'total'"
                       " GROUP BY label, COALESCE(loop_number, -1), COALESCE(switched, -1)"),
        QStringLiteral("INSERT INTO loop_unit_failures (label, unit, runs)"
                       " SELECT l.label, %1, COUNT(*) FROM loops l JOIN runs r ON r.run_id = l.run_id"
                       " WHERE l.label <> 'total' AND %2 GROUP BY l.label, %1")
            .arg(unitOrNone(QStringLiteral("r.")), failedOnLoop(QStringLiteral("l."))),
    };
}

QString sumsSql()
{
    // A label can have several rows, one per loop number and switching. NULLIF turns -1 back into
    // NULL, which MIN and MAX pass over: keys -1 and 3 give 3, and -1 alone gives NULL.
    return QStringLiteral("SELECT label, SUM(runs), SUM(exchanges), SUM(errors), MIN(NULLIF(loop_key, -1)),"
                          " MAX(NULLIF(switched_key, -1)) FROM loop_totals WHERE runs > 0 GROUP BY label");
}

QString unitsFailedSql()
{
    // The table has one row per label and unit, so counting rows counts units: a unit that failed
    // three runs counts once.
    return QStringLiteral("SELECT label, COUNT(*) FROM loop_unit_failures WHERE runs > 0 GROUP BY label");
}

} // namespace LoopTotals
