#pragma once
// The per-loop sums over every run, kept by the writer in the same
// transaction as the run's loop rows: "--by-loop" over the whole history then
// reads a few rows per loop instead of every loop row of every run.
//
// loop_totals holds, per loop label (and the loop number and switching it was
// recorded with), how many runs used it and their exchanges and errors;
// loop_unit_failures, per loop label and unit, how many of that unit's runs
// failed on it (errors, or a failed verdict). A run rewritten (the periodic
// writes) first takes its old rows out, then adds its new ones; rows that
// come down to zero runs stay and are skipped when read.

#include <QSqlDatabase>
#include <QString>
#include <QVariant>

namespace LoopTotals {

// Before a run's loop rows are deleted: takes them out of the sums, with the
// unit the run had until now (null: none).
QString takeOut(QSqlDatabase db, const QString &runId, const QVariant &oldUnit);
// After a run's loop rows are written: adds them, with the run's unit as stored.
QString addIn(QSqlDatabase db, const QString &runId);

// SELECT label, runs, exchanges, errors, loop number (null: none), switched,
// one row per label.
QString sumsSql();
// SELECT label, distinct units that failed on it; labels with none are absent.
QString unitsFailedSql();

} // namespace LoopTotals
