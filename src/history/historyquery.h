#pragma once
// The questions asked of a history: which runs (of a unit, since a date,
// failed ones), and per loop over those runs how many exchanges and errors
// and on how many different units the loop failed. Every value from the
// operator reaches the database as a bound parameter.

#include <QSqlDatabase>
#include <QString>
#include <optional>
#include <vector>

struct RunFilter {
    std::optional<QString> unit; // matched exactly as typed
    QString sinceUtc; // "2026-12-01T00:00:00.000Z"; empty: no bound
    bool failedOnly = false;
    std::optional<int> limit; // the most recent runs only
};

struct RunSummary {
    QString runId;
    QString startLocal;
    QString startUtc;
    QString endLocal;
    QString host;
    QString unit;
    QString operatorName;
    QString mode;
    QString baud;
    QString ending;
    std::optional<bool> passed;
    qint64 exchanges = 0;
    qint64 errors = 0;
};

struct LoopSummary {
    QString label;
    qint64 runs = 0;
    qint64 exchanges = 0;
    qint64 errors = 0;
    std::optional<double> errorRatePercent;
    qint64 unitsFailed = 0; // distinct units whose run had errors on this loop
};

// One point of a loop's error rate over the last runs.
struct LoopRatePoint {
    QString runId;
    QString startUtc;
    QString label;
    std::optional<double> errorRatePercent;
};

namespace HistoryQuery {

// Newest first. *error is set when the database refused.
std::vector<RunSummary> runs(QSqlDatabase db, const RunFilter &filter, QString *error);
std::vector<LoopSummary> byLoop(QSqlDatabase db, const RunFilter &filter, QString *error);
// Oldest first, the filter's last runs, every loop row of each.
std::vector<LoopRatePoint> loopRates(QSqlDatabase db, const RunFilter &filter, QString *error);

// "2026-12-01" (local midnight), "2026-12-01T08:00" (local), or with "Z" or
// an offset, as the UTC text the runs are stored with; empty when unreadable.
QString sinceUtcText(const QString &text);

} // namespace HistoryQuery
