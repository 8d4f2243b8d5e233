#pragma once
// The run history: every full run's figures appended as one JSON line, so a
// change's effect shows against the earlier runs on the same machine.

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <vector>

// {commit, date, machine, figures, table}: figures holds the results' plain
// values flattened to dotted keys ("rate.tool_single.per_second"), leaving
// out the lists (single measurements, log lines) and the tool's diagnostics.
QJsonObject historyEntry(const QJsonObject &machine, const QJsonObject &results, const QJsonArray &rows);
// Appends the entry as one line; false when the file cannot be written.
bool appendHistory(const QString &path, const QJsonObject &entry);

// The last entry of the history file made on the same kind of machine (the
// same number of cores and the same processor), or an empty object.
QJsonObject lastEntryOnThisKindOfMachine(const QString &path, const QJsonObject &machine);

// A lane whose exchange rate as a share of the bare loop's (on the same line,
// in the same run) fell from one run to the next by more than the lane's own
// spread in the later run: the spread of its rounds' shares, or where only
// the lanes' rounds are kept, the two lanes' relative spreads added.
struct SlowerLane {
    QString lane;
    double before = 0;
    double now = 0;
    double spread = 0;
};
std::vector<SlowerLane> slowerLanes(const QJsonObject &beforeFigures, const QJsonObject &nowFigures);
// Lines for the operator of the benchmark: what got slower since `before`
// (an entry of the history), or that nothing did.
QString slowerLanesText(const QJsonObject &before, const QJsonObject &now);
