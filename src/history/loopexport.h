#pragma once
// Every selected run's loop rows, for a spreadsheet or a script: one line
// (CSV) or object (JSON) per loop row, the run's id, start, station, unit,
// part and result beside each. Written as it is read, so 10^6 rows take no
// more memory than one.

#include "history/historyoutput.h"
#include "history/historyquery.h"

#include <QSqlDatabase>
#include <QString>
#include <cstdio>

namespace LoopExport {

// Csv or Json (a table of 40 columns helps nobody). Empty on success, else
// why the database refused.
QString write(QSqlDatabase db, const RunFilter &filter, HistoryOutput::Format format, std::FILE *out);

} // namespace LoopExport
