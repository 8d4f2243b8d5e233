#pragma once
// A unit's test certificate as a PDF: the unit, its part and station, each of
// its runs (date, duration, result, the limits it was judged by), the latest
// run's per-loop table and a chart of its loops' error rates, and the tool's
// version and commit. Drawn with Qt's own PDF writer, so it needs a
// QGuiApplication (the offscreen platform is enough); written atomically.

#include <QSqlDatabase>
#include <QString>

namespace HistoryCertificate {

// Empty on success, else why not (no runs of that unit, the file, the
// database).
QString write(QSqlDatabase db, const QString &unit, const QString &path);

} // namespace HistoryCertificate
