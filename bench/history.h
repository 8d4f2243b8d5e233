#pragma once
// The run history: every full run's figures appended as one JSON line, so a
// change's effect shows against the earlier runs on the same machine.

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// {commit, date, machine, figures, table}: figures holds the results' plain
// values flattened to dotted keys ("rate.tool_single.per_second"), leaving
// out the lists (single measurements, log lines) and the tool's diagnostics.
QJsonObject historyEntry(const QJsonObject &machine, const QJsonObject &results, const QJsonArray &rows);
// Appends the entry as one line; false when the file cannot be written.
bool appendHistory(const QString &path, const QJsonObject &entry);
