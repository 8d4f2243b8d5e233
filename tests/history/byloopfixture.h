#pragma once
// A history whose per-loop answer is easy to get wrong: runs rewritten by
// periodic writes (their unit and faulty loop changing on the way), a stale
// write after the last one, runs without a unit, a failed verdict on a loop
// without errors, batch and window runs of several units and days. And the
// per-loop answer read the plain way, run by run from the loop rows, to hold
// "--by-loop" against.

#include "history/historyquery.h"

#include <QSqlDatabase>
#include <QStringList>

class HistoryStore;

// Writes the runs; empty on success, else what went wrong.
QString writeMixedHistory(HistoryStore &store);

// One line per loop label, sorted by label: "label runs exchanges errors
// units-failed".
QStringList byLoopLines(const std::vector<LoopSummary> &loops);
// The same lines from the loop rows of the runs the filter selects, read one
// by one; empty with *error set when the database refused.
QStringList plainByLoopLines(QSqlDatabase db, const RunFilter &filter, QString *error);
