#pragma once
// The questions asked of a history: which runs (of a unit, since a date,
// failed ones), and per loop over those runs how many exchanges and errors
// and on how many different units the loop failed. Every value from the
// operator reaches the database as a bound parameter.

#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <optional>
#include <vector>

struct RunFilter {
    std::optional<QString> unit; // matched exactly as typed
    std::optional<QString> part; // the same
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
    QString station; // the host's name for runs recorded without one
    QString unit;
    QString part;
    QString operatorName;
    QString mode;
    QString baud;
    QString ending;
    std::optional<bool> passed;
    // passed, failed, error, aborted; empty without one (running, or a window
    // run that ended normally)
    QString result;
    std::optional<double> durationSeconds;
    // A batch run's limits: maxErrors, maxErrorRate, perLoop ("50" or "10 s").
    QJsonObject limits;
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

// One unit over the selected runs.
struct UnitSummary {
    QString unit;
    QString part; // of its latest run
    qint64 runs = 0;
    QString firstStartUtc;
    QString lastStartUtc;
    QString latestResult; // the latest run's result (empty: none yet)
    // Its first run with a verdict passed; none without such a run.
    std::optional<bool> passedFirstTime;
};

// First-pass and final yield of one station and part.
struct YieldSummary {
    QString station;
    QString part;
    qint64 units = 0; // units with a run that has a verdict
    qint64 passedFirstTime = 0; // their first such run passed
    qint64 passedFinally = 0; // their latest such run passed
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
// One row per unit, in the unit's order; runs without a unit are left out.
std::vector<UnitSummary> units(QSqlDatabase db, const RunFilter &filter, QString *error);
// Per station and part, over the selected runs that have a unit and a
// verdict (passed or failed): errors of the bench and aborted runs say
// nothing about a unit.
std::vector<YieldSummary> yield(QSqlDatabase db, const RunFilter &filter, QString *error);
// Oldest first, the filter's last runs, every loop row of each.
std::vector<LoopRatePoint> loopRates(QSqlDatabase db, const RunFilter &filter, QString *error);

// The statement each question asks (bound as bindFilter() binds), for
// checking which indexes it uses.
enum class Question { Runs, LoopSums, LoopUnitsFailed, Units, Yield };
QString sqlOf(Question question, const RunFilter &filter);

// What the questions share, for other readers of the runs: the filter as a
// condition on the runs aliased "r", its values bound, and a run's station
// and result as expressions over the alias ("r.").
QString runConditionSql(const RunFilter &filter);
void bindFilter(QSqlQuery &q, const RunFilter &filter);
QString stationSql(const QString &alias);
QString resultSql(const QString &alias);

// "2026-12-01" (local midnight), "2026-12-01T08:00" (local), or with "Z" or
// an offset, as the UTC text the runs are stored with; empty when unreadable.
QString sinceUtcText(const QString &text);

} // namespace HistoryQuery
