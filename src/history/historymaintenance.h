#pragma once
// What a plant does to a history besides writing it: drop the runs older
// than its retention (the per-loop sums follow), and check the per-loop sums
// against the runs they sum, repairing any difference (runs deleted by hand
// or by the plant's own SQL leave them wrong).

#include <QString>
#include <QStringList>

class HistoryStore;

struct PruneReport {
    int runs = 0; // deleted
    QString error;
};

struct CheckReport {
    QStringList differences; // "<table> <key>: kept ..., from the runs ..."
    bool repaired = false;
    QString error;
};

namespace HistoryMaintenance {
// Deletes the runs started before `beforeUtc` (as HistoryQuery::sinceUtcText
// gives it) with everything of theirs, in one transaction.
PruneReport prune(HistoryStore &store, const QString &beforeUtc);
// Sums the runs afresh and compares; with differences, makes the kept sums
// again from the runs (in one transaction).
CheckReport check(HistoryStore &store);
} // namespace HistoryMaintenance
