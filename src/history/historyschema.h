#pragma once
// The history's tables, the same on SQLite and PostgreSQL, and the steps that
// bring a database of any earlier version to the current one. A step is
// never edited once released; a change of the tables is a new step.
//
// Version 1: runs, loops (every figure of a loop's row; the run's total as
// the row "total"), setup, setup_changes.
// Version 2: what the plant's server has confirmed (uploads), how far the run
// records on disk have been brought in (history_state), and the indexes the
// questions use (start, unit, loop label).
// Version 3: the per-loop sums over every run that the writer keeps
// (loop_totals, loop_unit_failures; see looptotals.h).
// Version 4: an index of every figure a filtered --by-loop sums.
// Version 5: the runs still to upload (upload_queue, replacing uploads) and
// those the server refused (upload_refused).
// Version 6: the per-loop sums by the loop having run and the run's own
// verdict, window runs under "(no unit)"; the indexes only version 3 used
// are gone.
// Version 7: the process that wrote each run (process_pid, process_boot_id)
// and a batch run's own options (batch_options).
// Version 8: what the run's total counted beside the window's counters
// (passes_not_on_counter, errors_not_on_counter).
// Version 9: station, part, duration_seconds and result of each run.
// Version 10: each distinct setup kept once (setups), named by its runs
// (runs.setup_key), in place of the per-run key/value table.

#include <QSqlDatabase>
#include <QString>

namespace HistorySchema {

inline constexpr int kCurrentVersion = 10;

// The version the database holds, 0 for an empty one; -1 when unreadable.
int version(QSqlDatabase &db);
// Applies the missing steps up to `target` in one transaction, serialised
// against other processes doing the same. Empty on success, else why not. A
// database newer than this build is refused, never touched.
QString migrate(QSqlDatabase &db, int target = kCurrentVersion);
// Why a database of version `found` is refused.
QString newerText(int found);

} // namespace HistorySchema
