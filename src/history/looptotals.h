#pragma once
// The per-loop sums over every run, kept by the writer in the same
// transaction as the run's loop rows: "--by-loop" over the whole history then
// reads a few rows per loop instead of every loop row of every run.
//
// loop_totals holds, per loop label (and the loop number and switching it was
// recorded with), in how many runs the loop ran (had exchanges) and their
// exchanges and errors; loop_unit_failures, per loop label and unit, how many
// of that unit's runs failed on it: the loop ran and the run's own verdict on
// the loop failed, or, in a run without verdicts (the window's), it had
// errors. Runs without a unit count under "(no unit)". A run rewritten (the periodic
// writes) first takes its old rows out, then adds its new ones; rows that
// come down to zero runs stay and are skipped when read.

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace LoopTotals {

// Before a run's loop rows are deleted: takes them out of the sums, with the
// unit the run had until now (null: none).
QString takeOut(QSqlDatabase db, const QString &runId, const QVariant &oldUnit);
// After a run's loop rows are written: adds them, with the run's unit as stored.
QString addIn(QSqlDatabase db, const QString &runId);

// "(no unit)", and the SQL for a run's unit or it (columns prefixed `runs`).
QString noUnit();
QString unitOrNone(const QString &runs);
// The SQL condition "this loop row failed", columns prefixed `loops`.
QString failedOnLoop(const QString &loops);

// Makes both tables again from the runs' loop rows.
QStringList refillSql();

// SELECT label, runs, exchanges, errors, loop number (null: none), switched,
// one row per label.
QString sumsSql();
// SELECT label, distinct units that failed on it; labels with none are absent.
QString unitsFailedSql();

} // namespace LoopTotals
