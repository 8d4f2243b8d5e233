#include "history/historyschema.h"

#include "history/looptotals.h"
#include "history/recordformat.h"
#include "history/sqlerror.h"

#include <QJsonObject>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QStringList>
#include <vector>

namespace {

// Step n brings version n-1 to n. Types chosen to mean the same on both
// engines: BIGINT for 64-bit counts, SMALLINT 0/1 for flags, TEXT for times
// (ISO 8601 in UTC sorts as text).
const std::vector<QStringList> &steps()
{
    static const std::vector<QStringList> all{
        // 1
        {
            QStringLiteral("CREATE TABLE runs ("
                           " run_id TEXT PRIMARY KEY,"
                           " format BIGINT, tool_name TEXT, tool_version TEXT, tool_commit TEXT, host TEXT,"
                           " start_utc TEXT NOT NULL, start_local TEXT, end_utc TEXT, end_local TEXT, ending TEXT,"
                           " setup_changes_not_kept BIGINT, devices TEXT, line_rate TEXT,"
                           " start_pass_count BIGINT, start_error_count BIGINT,"
                           " end_pass_count BIGINT, end_error_count BIGINT, current_loop TEXT,"
                           " unit TEXT, operator_name TEXT, verdict_passed SMALLINT,"
                           " mode TEXT, baud TEXT,"
                           " progress BIGINT NOT NULL, content_hash TEXT NOT NULL, written_utc TEXT NOT NULL)"),
            QStringLiteral(
                "CREATE TABLE loops ("
                " run_id TEXT NOT NULL REFERENCES runs (run_id) ON DELETE CASCADE,"
                " label TEXT NOT NULL, row_order BIGINT,"
                " loop_number BIGINT, switched SMALLINT,"
                " exchanges BIGINT, passes BIGINT, errors BIGINT, error_rate_percent DOUBLE PRECISION,"
                " time_outs BIGINT, mismatches BIGINT, short_replies BIGINT, not_sent BIGINT, abandoned BIGINT,"
                " round_trip_count BIGINT, round_trip_min_us BIGINT, round_trip_median_us BIGINT,"
                " round_trip_p99_us BIGINT, round_trip_max_us BIGINT,"
                " frame_errors BIGINT, parity_errors BIGINT, overruns BIGINT, breaks BIGINT,"
                " buffer_overruns BIGINT, bytes_sent BIGINT, bytes_received BIGINT,"
                " first_error_utc TEXT, first_error_local TEXT, last_error_utc TEXT, last_error_local TEXT,"
                " times_selected BIGINT, first_selected_utc TEXT, first_selected_local TEXT,"
                " last_selected_utc TEXT, last_selected_local TEXT,"
                " verdict_passed SMALLINT, verdict_reason TEXT,"
                " PRIMARY KEY (run_id, label))"),
            QStringLiteral("CREATE TABLE setup ("
                           " run_id TEXT NOT NULL REFERENCES runs (run_id) ON DELETE CASCADE,"
                           " setup_key TEXT NOT NULL, setup_value TEXT NOT NULL,"
                           " PRIMARY KEY (run_id, setup_key))"),
            QStringLiteral("CREATE TABLE setup_changes ("
                           " run_id TEXT NOT NULL REFERENCES runs (run_id) ON DELETE CASCADE,"
                           " seq BIGINT NOT NULL, time_utc TEXT, time_local TEXT,"
                           " setup_key TEXT NOT NULL, setup_value TEXT NOT NULL,"
                           " PRIMARY KEY (run_id, seq))"),
        },
        // 2
        {
            QStringLiteral("CREATE TABLE uploads ("
                           " run_id TEXT PRIMARY KEY REFERENCES runs (run_id) ON DELETE CASCADE,"
                           " content_hash TEXT NOT NULL)"),
            QStringLiteral("CREATE TABLE history_state (name TEXT PRIMARY KEY, value TEXT NOT NULL)"),
            QStringLiteral("CREATE INDEX runs_start ON runs (start_utc)"),
            QStringLiteral("CREATE INDEX runs_unit ON runs (unit)"),
            // --by-loop over every run reads this index alone, in label order;
            // the distinct failing units need only the failing rows' runs.
            QStringLiteral("CREATE INDEX loops_by_label ON loops"
                           " (label, exchanges, errors, loop_number, switched, run_id)"),
            QStringLiteral("CREATE INDEX loops_failed ON loops (label, run_id)"
                           " WHERE errors > 0 OR verdict_passed = 0"),
        },
        // 3
        {
            // The per-loop sums the writer keeps up to date (looptotals.h),
            // filled from the runs already in.
            QStringLiteral("CREATE TABLE loop_totals ("
                           " label TEXT NOT NULL, loop_key BIGINT NOT NULL, switched_key SMALLINT NOT NULL,"
                           " runs BIGINT NOT NULL, exchanges BIGINT NOT NULL, errors BIGINT NOT NULL,"
                           " PRIMARY KEY (label, loop_key, switched_key))"),
            QStringLiteral("CREATE TABLE loop_unit_failures ("
                           " label TEXT NOT NULL, unit TEXT NOT NULL, runs BIGINT NOT NULL,"
                           " PRIMARY KEY (label, unit))"),
            QStringLiteral("INSERT INTO loop_totals (label, loop_key, switched_key, runs, exchanges, errors)"
                           " SELECT label, COALESCE(loop_number, -1), COALESCE(switched, -1), COUNT(*),"
                           " COALESCE(SUM(exchanges), 0), COALESCE(SUM(errors), 0)"
                           " FROM loops WHERE label <> 'total'"
                           " GROUP BY label, COALESCE(loop_number, -1), COALESCE(switched, -1)"),
            QStringLiteral("INSERT INTO loop_unit_failures (label, unit, runs)"
                           " SELECT l.label, r.unit, COUNT(*) FROM loops l JOIN runs r ON r.run_id = l.run_id"
                           " WHERE l.label <> 'total' AND r.unit IS NOT NULL"
                           " AND (l.errors > 0 OR l.verdict_passed = 0)"
                           " GROUP BY l.label, r.unit"),
        },
        // 4
        {
            // A filtered --by-loop goes from the selected runs to their loop
            // rows; with every figure it sums in the index, it never reads
            // the wide rows themselves.
            QStringLiteral("CREATE INDEX loops_by_run ON loops"
                           " (run_id, label, exchanges, errors, loop_number, switched, verdict_passed)"),
        },
        // 5
        {
            // The runs still to go to the plant's server, kept as a queue so
            // that finding them after each run reads only them; the runs the
            // server refused (their text, not the connection), so that one
            // bad record never holds the others back.
            QStringLiteral("CREATE TABLE upload_queue ("
                           " run_id TEXT PRIMARY KEY REFERENCES runs (run_id) ON DELETE CASCADE)"),
            QStringLiteral("INSERT INTO upload_queue (run_id) SELECT r.run_id FROM runs r"
                           " LEFT JOIN uploads u ON u.run_id = r.run_id"
                           " WHERE u.run_id IS NULL OR u.content_hash <> r.content_hash"),
            QStringLiteral("DROP TABLE uploads"),
            QStringLiteral("CREATE TABLE upload_refused ("
                           " run_id TEXT PRIMARY KEY REFERENCES runs (run_id) ON DELETE CASCADE,"
                           " content_hash TEXT NOT NULL, server_id TEXT NOT NULL, reason TEXT NOT NULL,"
                           " refused_utc TEXT NOT NULL)"),
        },
        // 6
        {
            // --by-loop counts a run for a loop only when the loop ran, and a
            // unit as failed on it by the run's own verdict; window runs
            // count under "(no unit)". The sums are made again that way.
            LoopTotals::refillSql().at(0),
            LoopTotals::refillSql().at(1),
            LoopTotals::refillSql().at(2),
            LoopTotals::refillSql().at(3),
            // Only version 3's filling of the sums read these; every question
            // now goes through loops_by_run or the sums.
            QStringLiteral("DROP INDEX loops_by_label"),
            QStringLiteral("DROP INDEX loops_failed"),
        },
        // 7
        {
            // The process that wrote a run: a run still "running" whose
            // process is gone is shown abandoned. The mode is read from the
            // record again (a batch run without verdicts yet is a batch run).
            QStringLiteral("ALTER TABLE runs ADD COLUMN process_pid BIGINT"),
            QStringLiteral("ALTER TABLE runs ADD COLUMN process_boot_id TEXT"),
            QStringLiteral("ALTER TABLE runs ADD COLUMN batch_options TEXT"),
            QStringLiteral("CREATE INDEX runs_running ON runs (host) WHERE ending = 'running'"),
        },
        // 8
        {
            // What the run's total counted that the window's counters did
            // not (the record's counters/notOnCounters).
            QStringLiteral("ALTER TABLE runs ADD COLUMN passes_not_on_counter BIGINT"),
            QStringLiteral("ALTER TABLE runs ADD COLUMN errors_not_on_counter BIGINT"),
        },
        // 9
        {
            // What a quality engineer sorts by: the bench's station name,
            // the unit's part number, the run's length and what it came to
            // (passed, failed, error, aborted). Older runs leave them empty;
            // the questions read the host and the ending for them.
            QStringLiteral("ALTER TABLE runs ADD COLUMN station TEXT"),
            QStringLiteral("ALTER TABLE runs ADD COLUMN part TEXT"),
            QStringLiteral("ALTER TABLE runs ADD COLUMN duration_seconds DOUBLE PRECISION"),
            QStringLiteral("ALTER TABLE runs ADD COLUMN result TEXT"),
        },
        // 10
        {
            // A bench runs the same setup for days: each distinct setup is
            // kept once (setups), each run names it (runs.setup_key), instead
            // of ten key/value rows and their index per run. The old rows are
            // brought over by moveSetups() before their table goes.
            QStringLiteral("CREATE TABLE setups (setup_key TEXT PRIMARY KEY, setup_json TEXT NOT NULL)"),
            QStringLiteral("ALTER TABLE runs ADD COLUMN setup_key TEXT REFERENCES setups (setup_key)"),
        },
    };
    return all;
}

bool isPostgres(QSqlDatabase &db) { return db.driverName() == QLatin1String("QPSQL"); }

// Version 10's move: each run's key/value rows become its setup's JSON,
// kept once per distinct setup; then the old table goes.
QString moveSetups(QSqlDatabase &db)
{
    QSqlQuery read(db);
    read.setForwardOnly(true);
    const QString readSql =
        QStringLiteral("SELECT run_id, setup_key, setup_value FROM setup ORDER BY run_id, setup_key");
    if (!read.exec(readSql))
        return sqlErrorText(read.lastError(), readSql);
    std::vector<std::pair<QString, QJsonObject>> runs;
    while (read.next()) {
        const QString runId = read.value(0).toString();
        if (runs.empty() || runs.back().first != runId)
            runs.emplace_back(runId, QJsonObject());
        runs.back().second.insert(read.value(1).toString(), read.value(2).toString());
    }
    read.finish();
    QSqlQuery keep(db);
    keep.prepare(QStringLiteral("INSERT INTO setups (setup_key, setup_json) VALUES (:key, :json)"
                                " ON CONFLICT (setup_key) DO NOTHING"));
    QSqlQuery name(db);
    name.prepare(QStringLiteral("UPDATE runs SET setup_key = :key WHERE run_id = :run_id"));
    for (const auto &[runId, setup] : runs) {
        const QString json = RecordFormat::setupText(setup);
        const QString key = RecordFormat::setupKeyOf(json);
        keep.bindValue(QStringLiteral(":key"), key);
        keep.bindValue(QStringLiteral(":json"), json);
        if (!keep.exec())
            return sqlErrorText(keep.lastError(), keep.lastQuery());
        name.bindValue(QStringLiteral(":key"), key);
        name.bindValue(QStringLiteral(":run_id"), runId);
        if (!name.exec())
            return sqlErrorText(name.lastError(), name.lastQuery());
    }
    QSqlQuery drop(db);
    if (!drop.exec(QStringLiteral("DROP TABLE setup")))
        return sqlErrorText(drop.lastError(), drop.lastQuery());
    return QString();
}

bool exec(QSqlDatabase &db, const QString &sql, QString *error)
{
    QSqlQuery q(db);
    if (q.exec(sql))
        return true;
    *error = sqlErrorText(q.lastError(), sql);
    return false;
}

int readVersion(QSqlDatabase &db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT version FROM schema_version")))
        return -1;
    return q.next() ? q.value(0).toInt() : 0;
}

// Asked of the database itself: on PostgreSQL a table may live in the
// role's own schema (search_path "$user", public), which Qt's table list
// names "bench.schema_version". The schema our tables are made in is
// current_schema(); the catalog is read as a query (not through
// to_regclass, whose cache may not yet see a table another session just
// made while we waited for the lock).
bool hasVersionTable(QSqlDatabase &db)
{
    QSqlQuery q(db);
    const bool asked =
        isPostgres(db) ? q.exec(QStringLiteral("SELECT COUNT(*) FROM pg_catalog.pg_class c"
                                               " JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace"
                                               " WHERE c.relname = 'schema_version' AND n.nspname = current_schema()"))
                       : q.exec(QStringLiteral(
                             "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'schema_version'"));
    return asked && q.next() && q.value(0).toBool();
}

} // namespace

namespace HistorySchema {

QString newerText(int found)
{
    return QStringLiteral("the history database is of version %1, newer than this program knows (%2)")
        .arg(found)
        .arg(kCurrentVersion);
}

int version(QSqlDatabase &db)
{
    if (!hasVersionTable(db))
        return 0;
    return readVersion(db);
}

QString migrate(QSqlDatabase &db, int target)
{
    QString error;
    const bool pg = isPostgres(db);
    // Up to date (the usual case): no lock, so a question never waits for a
    // writer's transaction. Anything else is looked at again under the lock.
    if (hasVersionTable(db) && readVersion(db) == qMin(target, kCurrentVersion))
        return QString();
    // SQLite: an immediate transaction takes the write lock at once, so two
    // processes migrating wait for each other (busy time-out) instead of
    // failing half-way. PostgreSQL: DDL is transactional; a lock held to the
    // end of the transaction lets one process create the tables, the other
    // then sees them.
    if (!exec(db, pg ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"), &error))
        return error;
    const auto fail = [&db](const QString &why) {
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        return why;
    };
    if (pg && !exec(db, QStringLiteral("SELECT pg_advisory_xact_lock(7346020251)"), &error))
        return fail(error);
    // Looked up under the lock, so a second process finds what the first made.
    if (!hasVersionTable(db) &&
        !exec(db, QStringLiteral("CREATE TABLE schema_version (version BIGINT NOT NULL)"), &error))
        return fail(error);
    int current = readVersion(db);
    if (current < 0)
        return fail(QStringLiteral("the history's schema version cannot be read"));
    if (current > kCurrentVersion)
        return fail(newerText(current));
    const int wanted = qMin(target, kCurrentVersion);
    if (current == 0 && wanted > 0 &&
        !exec(db, QStringLiteral("INSERT INTO schema_version (version) VALUES (0)"), &error))
        return fail(error);
    for (int step = current + 1; step <= wanted; ++step) {
        for (const QString &sql : steps().at(std::size_t(step - 1)))
            if (!exec(db, sql, &error))
                return fail(error);
        if (step == 10) {
            if (const QString why = moveSetups(db); !why.isEmpty())
                return fail(why);
        }
        QSqlQuery q(db);
        q.prepare(QStringLiteral("UPDATE schema_version SET version = :v"));
        q.bindValue(QStringLiteral(":v"), qint64(step));
        if (!q.exec())
            return fail(sqlErrorText(q.lastError(), q.lastQuery()));
    }
    if (!exec(db, QStringLiteral("COMMIT"), &error))
        return fail(error);
    return QString();
}

} // namespace HistorySchema
