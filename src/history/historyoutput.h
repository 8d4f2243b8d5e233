#pragma once
// The history's answers as an aligned table, CSV (RFC 4180) or JSON.

#include "history/historyquery.h"

#include <QByteArray>
#include <vector>

namespace HistoryOutput {
enum class Format { Table, Csv, Json };

QByteArray runs(const std::vector<RunSummary> &runs, Format format);
QByteArray units(const std::vector<UnitSummary> &units, Format format);
QByteArray yield(const std::vector<YieldSummary> &rows, Format format);
// One CSV line (CRLF ended), each field as the other CSV answers write it.
QByteArray csvLine(const QStringList &cells);
// "50 per loop, max 3 errors, max 1.5 %" from a run's limits.
QString limitsText(const QJsonObject &limits);
QByteArray byLoop(const std::vector<LoopSummary> &loops, Format format);
} // namespace HistoryOutput
