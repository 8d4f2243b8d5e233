/*
 * Deletes old runs and verifies the per-loop sums kept beside them, each job in a single
 * transaction. Both jobs begin by locking out other writers and end in one function that commits
 * or rolls back, depending on the error text carried through the steps. An empty text means
 * success, so the runs and their sums change together or not at all.
 */
#include "history/historymaintenance.h"

#include "history/historystore.h"
#include "history/looptotals.h"
#include "history/sqlerror.h"

#include <QMap>
#include <QSqlQuery>

namespace {

QString failure(const QSqlQuery &q) { return sqlErrorText(q.lastError(), q.lastQuery()); }

// Writes to error only on failure, so one variable can pass through several calls and keep an
// earlier message.
bool exec(QSqlQuery &q, const QString &sql, QString *error)
{
    if (q.exec(sql))
        return true;
    *error = failure(q);
    return false;
}

QString beginWrite(HistoryStore &store)
{
    QSqlQuery q(store.database());
    QString error;
    // IMMEDIATE takes SQLite's write lock at once. A plain BEGIN would wait until the first write,
    // and another writer could change the runs before then.
    exec(q, store.target().isServer() ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"), &error);
    // The same lock as the writers' on the server: no run is written between
    // the sums read and the sums made again.
    if (error.isEmpty() && store.target().isServer())
        exec(q, QStringLiteral("SELECT pg_advisory_xact_lock(7346020252)"), &error);
    return error;
}

// An error passed in skips the COMMIT, and a failed COMMIT ends in the ROLLBACK as well; the first
// error is the one returned. On the server, ending the transaction also releases the advisory
// lock.
QString finish(HistoryStore &store, QString error)
{
    QSqlQuery q(store.database());
    if (error.isEmpty() && exec(q, QStringLiteral("COMMIT"), &error))
        return QString();
    QSqlQuery(store.database()).exec(QStringLiteral("ROLLBACK"));
    return error;
}

// "label|loop|switched" -> "runs exchanges errors", rows that sum to nothing left out.
QMap<QString, QString> totals(QSqlDatabase db, const QString &from, QString *error)
{
    QMap<QString, QString> out;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!exec(q,
              QStringLiteral("SELECT label, loop_key, switched_key, SUM(runs), SUM(exchanges), SUM(errors) FROM %1"
                             " GROUP BY label, loop_key, switched_key")
                  .arg(from),
              error))
        return out;
    while (q.next()) {
        // A kept row of zeros means the same as no row, and the fresh sums may have none, so it
        // must not count as a difference.
        if (q.value(3).toLongLong() == 0 && q.value(4).toLongLong() == 0 && q.value(5).toLongLong() == 0)
            continue;
        out.insert(
            QStringLiteral("loop %1 (%2, %3)").arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString()),
            QStringLiteral("runs %1, exchanges %2, errors %3")
                .arg(q.value(3).toLongLong())
                .arg(q.value(4).toLongLong())
                .arg(q.value(5).toLongLong()));
    }
    return out;
}

// The counterpart of totals for the failed runs per unit, in the same key and text form so that
// compare serves both.
QMap<QString, QString> unitFailures(QSqlDatabase db, const QString &from, QString *error)
{
    QMap<QString, QString> out;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!exec(q, QStringLiteral("SELECT label, unit, SUM(runs) FROM %1 GROUP BY label, unit").arg(from), error))
        return out;
    while (q.next())
        if (q.value(2).toLongLong() != 0)
            out.insert(QStringLiteral("loop %1 unit \"%2\"").arg(q.value(0).toString(), q.value(1).toString()),
                       QStringLiteral("%1 failed runs").arg(q.value(2).toLongLong()));
    return out;
}

// A key missing on one side reads as an empty text, which no entry has, so it counts as different
// and is shown as "nothing". Kept "3 failed runs" against fresh "2 failed runs" gives one line.
void compare(const QString &table, const QMap<QString, QString> &kept, const QMap<QString, QString> &fresh,
             QStringList *differences)
{
    QStringList keys = kept.keys() + fresh.keys();
    keys.removeDuplicates();
    keys.sort();
    for (const QString &key : keys)
        if (kept.value(key) != fresh.value(key))
            differences->append(QStringLiteral("%1 %2: kept %3; from the runs %4")
                                    .arg(table, key, kept.value(key, QStringLiteral("nothing")),
                                         fresh.value(key, QStringLiteral("nothing"))));
}

} // namespace

namespace HistoryMaintenance {

// The comparison is strict: a run started exactly at the cutoff stays.
PruneReport prune(HistoryStore &store, const QString &beforeUtc)
{
    PruneReport report;
    QSqlDatabase db = store.database();
    if (report.error = beginWrite(store); !report.error.isEmpty())
        return report;
    QSqlQuery runs(db);
    runs.setForwardOnly(true);
    runs.prepare(QStringLiteral("SELECT run_id, unit FROM runs WHERE start_utc < :before"));
    runs.bindValue(QStringLiteral(":before"), beforeUtc);
    if (!runs.exec()) {
        report.error = finish(store, failure(runs));
        return report;
    }
    // The list is read out completely first, so no query is still open on the table while its rows
    // are deleted.
    std::vector<std::pair<QString, QVariant>> old;
    while (runs.next())
        old.emplace_back(runs.value(0).toString(), runs.value(1));
    runs.finish();
    for (const auto &[runId, unit] : old) {
        // The sums have to be reduced while the run still exists: takeOut gets only its id and
        // unit and must find the figures in the database.
        if (QString e = LoopTotals::takeOut(db, runId, unit); !e.isEmpty()) {
            report.error = finish(store, e);
            return report;
        }
        QSqlQuery del(db);
        del.prepare(QStringLiteral("DELETE FROM runs WHERE run_id = :run_id"));
        del.bindValue(QStringLiteral(":run_id"), runId);
        if (!del.exec()) {
            report.error = finish(store, failure(del));
            return report;
        }
    }
    // What the sums no longer hold.
    QSqlQuery tidy(db);
    QString error;
    // Each cleanup runs only if the one before succeeded. Setups can be judged only now, after the
    // runs that named them are gone.
    if (exec(tidy, QStringLiteral("DELETE FROM loop_totals WHERE runs = 0 AND exchanges = 0 AND errors = 0"), &error))
        if (exec(tidy, QStringLiteral("DELETE FROM loop_unit_failures WHERE runs = 0"), &error))
            // Setups no run names any more.
            exec(tidy,
                 QStringLiteral("DELETE FROM setups WHERE NOT EXISTS"
                                " (SELECT 1 FROM runs r WHERE r.setup_key = setups.setup_key)"),
                 &error);
    report.error = finish(store, error);
    // Counted only after the commit; a rolled-back prune deleted nothing.
    if (report.error.isEmpty())
        report.runs = int(old.size());
    return report;
}

CheckReport check(HistoryStore &store)
{
    CheckReport report;
    QSqlDatabase db = store.database();
    if (report.error = beginWrite(store); !report.error.isEmpty())
        return report;
    // Entries 2 and 3 must stay the statements that fill loop_totals and loop_unit_failures.
    // Copies of them are redirected to the temporary tables below, while the list itself stays
    // unchanged for the repair.
    const QStringList refill = LoopTotals::refillSql();
    // The sums made afresh from the runs, in temporary tables of the same
    // shape, beside the kept ones.
    QSqlQuery q(db);
    QString error;
    // The condition 1 = 0 copies the columns without any rows, and the chain stops at the first
    // statement that fails.
    const bool made =
        exec(q, QStringLiteral("CREATE TEMPORARY TABLE fresh_totals AS SELECT * FROM loop_totals WHERE 1 = 0"),
             &error) &&
        exec(q,
             QStringLiteral("CREATE TEMPORARY TABLE fresh_unit_failures AS SELECT * FROM loop_unit_failures"
                            " WHERE 1 = 0"),
             &error) &&
        exec(q, QString(refill.at(2)).replace(QStringLiteral("INTO loop_totals"), QStringLiteral("INTO fresh_totals")),
             &error) &&
        exec(q,
             QString(refill.at(3))
                 .replace(QStringLiteral("INTO loop_unit_failures"), QStringLiteral("INTO fresh_unit_failures")),
             &error);
    if (made) {
        compare(QStringLiteral("loop_totals"), totals(db, QStringLiteral("loop_totals"), &error),
                totals(db, QStringLiteral("fresh_totals"), &error), &report.differences);
        compare(QStringLiteral("loop_unit_failures"), unitFailures(db, QStringLiteral("loop_unit_failures"), &error),
                unitFailures(db, QStringLiteral("fresh_unit_failures"), &error), &report.differences);
    }
    // After a failed read a difference may only mean that one side is incomplete, so nothing is
    // repaired then.
    if (error.isEmpty() && !report.differences.isEmpty()) {
        for (const QString &sql : refill)
            if (!exec(q, sql, &error))
                break;
        report.repaired = error.isEmpty();
    }
    if (error.isEmpty()) {
        // Temporary tables last as long as the connection, so a second check on the same store
        // would fail to create them. After an error the rollback removes them.
        exec(q, QStringLiteral("DROP TABLE fresh_totals"), &error);
        if (error.isEmpty())
            exec(q, QStringLiteral("DROP TABLE fresh_unit_failures"), &error);
    }
    report.error = finish(store, error);
    // A failed commit undoes the repair that was already marked as done.
    if (!report.error.isEmpty())
        report.repaired = false;
    return report;
}

} // namespace HistoryMaintenance
