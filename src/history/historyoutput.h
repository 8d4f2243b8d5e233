#pragma once
// The history's answers as an aligned table, CSV (RFC 4180) or JSON.

#include "history/historyquery.h"

#include <QByteArray>
#include <vector>

namespace HistoryOutput {
enum class Format { Table, Csv, Json };

QByteArray runs(const std::vector<RunSummary> &runs, Format format);
QByteArray byLoop(const std::vector<LoopSummary> &loops, Format format);
} // namespace HistoryOutput
