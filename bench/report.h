#pragma once
// The table: each figure as measured, its goal and whether it meets it.

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// Rows built from the parts' results ("rate", "timeouts", "idle", "memory",
// "startup" keys of results), each {figure, measured, goal, met}; met is
// "yes", "NO" or "-" where no goal is set.
QJsonArray reportRows(const QJsonObject &results);
QString formatTable(const QJsonArray &rows);
