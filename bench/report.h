#pragma once
// The table: each figure as measured, its goal and whether it meets it.

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// Rows built from the parts' results ("rate", "rate_xcb", "timeouts", "idle",
// "memory", "startup" keys of results), each {figure, measured, goal, met};
// met is "yes", "NO" or "-" where no goal is set. A lane that could not run
// holds {"not_measured": "skipped: why" or "failed: why"}, shown as such.
QJsonArray reportRows(const QJsonObject &results);
QString formatTable(const QJsonArray &rows);
