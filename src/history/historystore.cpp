/*
 * Keeps run records in a SQLite or PostgreSQL history and rebuilds them from its tables. open()
 * connects, sets the engine up and migrates the schema; until it has succeeded, writes are
 * refused. A record is normalised, then written by writeOne() inside the one transaction that
 * writeAll() begins and commits, so a failure anywhere undoes the whole batch. The run's row
 * decides whether a write is news: only then are its loop rows, setup changes, per-loop sums and
 * upload queue entry brought into step. record() goes the other way, and small named values live
 * in history_state.
 */
#include "history/historystore.h"

#include "history/historycolumns.h"
#include "history/historyschema.h"
#include "history/looptotals.h"
#include "history/recordformat.h"
#include "history/sqlerror.h"

#include <QAtomicInt>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QThread>
#include <QUuid>
#include <cerrno>
#include <csignal>

namespace {

// Numbers the connection names. Qt keeps connections in one process-wide table by name, and adding
// a second under a name in use replaces the first, so each store and each probe needs its own.
// Only uniqueness matters, hence the relaxed increment.
QAtomicInt g_connections;

QString nowUtc() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs); }

QString failedStatement(const QSqlQuery &q) { return sqlErrorText(q.lastError(), q.lastQuery()); }

// The label under which the run's total is stored among its loop rows. writeOne() and record()
// must agree on it, and the schema's per-loop sums leave this label out.
const QString kTotalLabel = QStringLiteral("total");

// Builds an upsert whose WHERE decides if the incoming record replaces the stored one. With
// progress 40 and hash A stored: progress 30 is ignored, 40 with hash A is ignored, 40 with hash B
// replaces it, and so does 41. An ignored write affects no rows, which is how writeOne()
// recognises it.
QString runUpsertSql()
{
    const JsonColumns &columns = HistoryColumns::run();
    QStringList updates;
    // "excluded" is the row the insert tried to add, so each column takes the incoming value.
    // run_id is left out, being the key the conflict was found on.
    for (const JsonColumn &c : columns)
        updates.append(QStringLiteral("%1 = excluded.%1").arg(QLatin1String(c.column)));
    // Columns that do not come from the column list. One added here must also be named in the
    // INSERT below and bound in writeOne().
    for (const char *extra : {"mode", "baud", "setup_key", "progress", "content_hash", "written_utc"})
        updates.append(QStringLiteral("%1 = excluded.%1").arg(QLatin1String(extra)));
    // A write with less progress is an older one (a stale file, a late
    // periodic write); the same content again changes nothing.
    return QStringLiteral("INSERT INTO runs (run_id, %1, mode, baud, setup_key, progress, content_hash, written_utc)"
                          " VALUES (:run_id, %2, :mode, :baud, :setup_key, :progress, :content_hash, :written_utc)"
                          " ON CONFLICT (run_id) DO UPDATE SET %3"
                          " WHERE runs.progress < excluded.progress"
                          " OR (runs.progress = excluded.progress AND runs.content_hash <> excluded.content_hash)")
        .arg(columnList(columns), columnList(columns, QStringLiteral(":")), updates.join(QStringLiteral(", ")));
}

QString loopInsertSql()
{
    const JsonColumns &columns = HistoryColumns::loop();
    return QStringLiteral("INSERT INTO loops (run_id, label, row_order, %1) VALUES (:run_id, :label, :row_order, %2)")
        .arg(columnList(columns), columnList(columns, QStringLiteral(":")));
}

// Binds by name: the placeholder is a colon and the column's name, the same form columnList() is
// asked for in the two statements above. values runs parallel to columns, so entry i belongs to
// column i.
void bindColumns(QSqlQuery &q, const JsonColumns &columns, const QJsonObject &object)
{
    const QVariantList values = columnValues(columns, object);
    for (std::size_t i = 0; i < columns.size(); ++i)
        q.bindValue(QLatin1Char(':') + QLatin1String(columns[i].column), values.at(int(i)));
}

// The version an existing SQLite file holds, read without changing a byte of
// it: a file of a newer program is refused before anything (the journal mode
// included) is set on it. -1 when it cannot be read this way.
int sqliteFileVersion(const QString &path)
{
    const QString name = QStringLiteral("vodrik2-history-probe-%1").arg(g_connections.fetchAndAddRelaxed(1));
    int version = -1;
    {
        // The handle lives in this inner block because removeDatabase() needs every QSqlDatabase
        // copy and query of the connection to be gone first.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=30000"));
        // When the file does not open, the version stays -1, which open() does not take for a
        // newer one; its own attempt to open the file then reports the error.
        if (db.open())
            version = HistorySchema::version(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return version;
}

// Switching a fresh file to write-ahead logging needs the file to itself;
// SQLite does not wait on its busy handler for that, so several programs
// opening a new history at once wait here, within the same time-out.
bool setWalMode(QSqlQuery &q, QString *error)
{
    constexpr int kTimeoutMs = 30'000;
    // Counts only the time slept: 30000 / 20 gives at most 1500 pauses, with a last attempt after
    // them. The calling thread is blocked meanwhile. An error other than a lock ends the wait at
    // once.
    for (int waited = 0;; waited += 20) {
        if (q.exec(QStringLiteral("PRAGMA journal_mode=WAL")))
            return true;
        const bool busy = q.lastError().nativeErrorCode() == QLatin1String("5") // SQLITE_BUSY
                          || q.lastError().text().contains(QLatin1String("database is locked"));
        if (!busy || waited >= kTimeoutMs) {
            *error = failedStatement(q);
            return false;
        }
        QThread::msleep(20);
    }
}

} // namespace

// Only picks the connection's name; no file or server is touched before open(). Qt ties a
// connection to the thread that made it, so a store is used from the thread that opened it.
HistoryStore::HistoryStore(HistoryTarget target)
      : m_target(std::move(target)),
        m_connection(QStringLiteral("vodrik2-history-%1").arg(g_connections.fetchAndAddRelaxed(1)))
{
}

HistoryStore::~HistoryStore() { close(); }

// The false keeps Qt from opening a closed connection as a side effect of asking for it. What is
// returned is another handle on the shared connection, so none may be held across close().
QSqlDatabase HistoryStore::database() const { return QSqlDatabase::database(m_connection, false); }

// May be called repeatedly, or without any open() before it. The inner block lets its handle go
// before the connection is removed.
void HistoryStore::close()
{
    if (!QSqlDatabase::contains(m_connection))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
    m_open = false;
}

// Returns an empty text on success, else the reason. It starts by closing, so calling it again
// makes a fresh connection under the same name.
QString HistoryStore::open()
{
    close();
    const bool pg = m_target.isServer();
    const QString driver = pg ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE");
    if (!QSqlDatabase::isDriverAvailable(driver))
        return QStringLiteral("the Qt SQL driver %1 is not installed (Debian: %2)")
            .arg(driver, pg ? QStringLiteral("libqt6sql6-psql") : QStringLiteral("libqt6sql6-sqlite"));
    QSqlDatabase db = QSqlDatabase::addDatabase(driver, m_connection);
    if (pg) {
        db.setHostName(m_target.host);
        if (m_target.port)
            db.setPort(*m_target.port);
        db.setDatabaseName(m_target.database);
        db.setUserName(m_target.user);
        // A connect_timeout already among the options is kept; otherwise "sslmode=require" becomes
        // "sslmode=require;connect_timeout=5".
        QString options = m_target.options;
        // An unreachable server must not hold the writer for long.
        if (!options.contains(QLatin1String("connect_timeout=")))
            options += (options.isEmpty() ? QString() : QStringLiteral(";")) + QStringLiteral("connect_timeout=5");
        db.setConnectOptions(options);
    } else {
        const QFileInfo file(m_target.sqlitePath);
        if (!QDir().mkpath(file.absolutePath()))
            return QStringLiteral("cannot make the directory %1").arg(file.absolutePath());
        // A missing or empty file holds no version yet, so there is nothing to probe. For others
        // the check comes before the writable open, since setting the journal mode would already
        // change the file.
        if (file.exists() && file.size() > 0) {
            const int found = sqliteFileVersion(m_target.sqlitePath);
            if (found > HistorySchema::kCurrentVersion)
                return HistorySchema::newerText(found);
        }
        db.setDatabaseName(m_target.sqlitePath);
        // Other processes (a second bench program, an import) wait for the
        // lock instead of failing.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=30000"));
    }
    if (!db.open())
        return sqlErrorText(db.lastError());
    if (!pg) {
        QSqlQuery q(db);
        if (QString error; !setWalMode(q, &error))
            return error;
        // Unlike the journal mode, which the file remembers, these two hold for this connection
        // only and are set on every open. SQLite ignores REFERENCES and ON DELETE CASCADE unless
        // foreign_keys is on. With write-ahead logging, synchronous=NORMAL may lose the last
        // commits in a power cut but does not corrupt the file.
        for (const char *pragma : {"PRAGMA foreign_keys=ON", "PRAGMA synchronous=NORMAL"})
            if (!q.exec(QLatin1String(pragma)))
                return failedStatement(q);
    }
    if (QString error = HistorySchema::migrate(db); !error.isEmpty())
        return error;
    // Set last, so that writeAll() never runs against a schema that could not be brought up to
    // date.
    m_open = true;
    return QString();
}

// Starts the transaction that writeOne() and markAbandoned() rely on; each successful call must be
// ended by commit() or rollback(). PostgreSQL drops the advisory lock itself when the transaction
// ends. Its number differs from the one the migration takes, so the two do not exclude each other.
QString HistoryStore::begin()
{
    QSqlQuery q(database());
    // SQLite: take the write lock at the start, so a second writer waits
    // for it rather than failing when its read turns into a write.
    if (!q.exec(m_target.isServer() ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE")))
        return failedStatement(q);
    // PostgreSQL: the benches' writes take the per-loop sums' rows in
    // different orders; one at a time, they never deadlock on them.
    if (m_target.isServer() && !q.exec(QStringLiteral("SELECT pg_advisory_xact_lock(7346020252)"))) {
        const QString error = failedStatement(q);
        rollback();
        return error;
    }
    return QString();
}

// A COMMIT that fails can leave the transaction open (SQLite does so when busy), and the next
// BEGIN would then be refused. Rolling back leaves the connection ready for another attempt.
QString HistoryStore::commit()
{
    QSqlQuery q(database());
    if (!q.exec(QStringLiteral("COMMIT"))) {
        const QString error = failedStatement(q);
        rollback();
        return error;
    }
    return QString();
}

// Reports nothing: it is called on the way out of a failure, whose own error the caller already
// holds.
void HistoryStore::rollback() { QSqlQuery(database()).exec(QStringLiteral("ROLLBACK")); }

HistoryStore::Result HistoryStore::write(const QJsonObject &record)
{
    QString error;
    const std::optional<NormalizedRecord> n = NormalizedRecord::from(record, &error);
    if (!n)
        return {Outcome::Failed, error};
    return write(*n);
}

// writeAll() answers Written for any batch that was committed, so a single record that was no news
// shows only in the count of 0.
HistoryStore::Result HistoryStore::write(const NormalizedRecord &record)
{
    int written = 0;
    Result r = writeAll({record}, &written);
    if (r.outcome == Outcome::Written && written == 0)
        r.outcome = Outcome::Unchanged;
    return r;
}

// All or nothing: the first record that fails rolls back those before it. Unchanged records are
// not counted, and *written, which may be null, is set only after the commit. With five records of
// which two were already stored, it becomes 3.
HistoryStore::Result HistoryStore::writeAll(const std::vector<NormalizedRecord> &records, int *written)
{
    if (!m_open)
        return {Outcome::Failed, QStringLiteral("history database not open")};
    if (QString error = begin(); !error.isEmpty())
        return {Outcome::Failed, error};
    int count = 0;
    for (const NormalizedRecord &record : records) {
        const Result r = writeOne(record);
        if (r.outcome == Outcome::Failed) {
            rollback();
            return r;
        }
        if (r.outcome == Outcome::Written)
            ++count;
    }
    if (QString error = commit(); !error.isEmpty())
        return {Outcome::Failed, error};
    if (written)
        *written = count;
    return {Outcome::Written, QString()};
}

// Must run inside begin() and commit(), because it changes several tables and returns from the
// middle on failure, leaving the undoing to the caller. The order is fixed: read the old unit,
// keep the setup, upsert the run, take the old figures out of the sums, replace the loop rows, add
// the new figures.
HistoryStore::Result HistoryStore::writeOne(const NormalizedRecord &n)
{
    QSqlDatabase db = database();
    // The unit the run was counted under until now, for the per-loop sums.
    QVariant oldUnit;
    bool existed = false;
    {
        // Read before the upsert, which overwrites the unit. If a run moves from unit A to unit B,
        // its old figures have to come off A.
        QSqlQuery old(db);
        old.prepare(QStringLiteral("SELECT unit FROM runs WHERE run_id = :run_id"));
        old.bindValue(QStringLiteral(":run_id"), n.runId);
        if (!old.exec())
            return {Outcome::Failed, failedStatement(old)};
        existed = old.next();
        oldUnit = existed ? old.value(0) : QVariant();
    }
    // The setup, kept once however many runs share it.
    const QString setupJson = RecordFormat::setupText(n.record.value(QLatin1String("setup")).toObject());
    const QString setupKey = RecordFormat::setupKeyOf(setupJson);
    {
        // Goes before the run's row, whose setup_key refers to this table. A setup that is already
        // there is left as it is.
        QSqlQuery keep(db);
        keep.prepare(QStringLiteral("INSERT INTO setups (setup_key, setup_json) VALUES (:key, :json)"
                                    " ON CONFLICT (setup_key) DO NOTHING"));
        keep.bindValue(QStringLiteral(":key"), setupKey);
        keep.bindValue(QStringLiteral(":json"), setupJson);
        if (!keep.exec())
            return {Outcome::Failed, failedStatement(keep)};
    }
    QSqlQuery q(db);
    q.prepare(runUpsertSql());
    q.bindValue(QStringLiteral(":setup_key"), setupKey);
    q.bindValue(QStringLiteral(":run_id"), n.runId);
    bindColumns(q, HistoryColumns::run(), n.record);
    q.bindValue(QStringLiteral(":mode"), n.mode);
    q.bindValue(QStringLiteral(":baud"), n.baud);
    q.bindValue(QStringLiteral(":progress"), qint64(n.progress));
    q.bindValue(QStringLiteral(":content_hash"), n.contentHash);
    q.bindValue(QStringLiteral(":written_utc"), nowUtc());
    if (!q.exec())
        return {Outcome::Failed, failedStatement(q)};
    // The stored form is the same or further on, so its loop rows, sums and queue entry are left
    // alone.
    if (q.numRowsAffected() == 0)
        return {Outcome::Unchanged, QString()};
    // takeOut() is given only the run's id and old unit, so it is called while the old loop rows
    // are still in the table. Without it a run written ten times would count ten times in the
    // sums.
    if (existed) {
        if (const QString error = LoopTotals::takeOut(db, n.runId, oldUnit); !error.isEmpty())
            return {Outcome::Failed, error};
    }

    // The upsert changes the run's row in place, so no cascade clears these. Left there, the old
    // rows would collide with the new ones on (run_id, label) and (run_id, seq).
    for (const char *table : {"loops", "setup_changes"}) {
        QSqlQuery del(db);
        del.prepare(QStringLiteral("DELETE FROM %1 WHERE run_id = :run_id").arg(QLatin1String(table)));
        del.bindValue(QStringLiteral(":run_id"), n.runId);
        if (!del.exec())
            return {Outcome::Failed, failedStatement(del)};
    }

    QSqlQuery loop(db);
    loop.prepare(loopInsertSql());
    const QJsonArray rows = n.record.value(QLatin1String("loops")).toArray();
    // Goes one past the array to write the total as the last row: with 3 loops, i = 0 to 2 are the
    // loops and i = 3 is the total. Labels must be distinct within a run, as (run_id, label) is
    // the primary key; a repeated one fails the write.
    for (int i = 0; i <= rows.size(); ++i) {
        const bool total = i == rows.size();
        const QJsonObject row = total ? n.record.value(QLatin1String("total")).toObject() : rows.at(i).toObject();
        loop.bindValue(QStringLiteral(":run_id"), n.runId);
        loop.bindValue(QStringLiteral(":label"), total ? kTotalLabel : row.value(QLatin1String("label")).toString());
        // Loops keep their place in the array; the total's -1 keeps it apart from them and sorts
        // it first when read back.
        loop.bindValue(QStringLiteral(":row_order"), qint64(total ? -1 : i));
        bindColumns(loop, HistoryColumns::loop(), row);
        if (!loop.exec())
            return {Outcome::Failed, failedStatement(loop)};
    }
    if (const QString error = LoopTotals::addIn(db, n.runId); !error.isEmpty())
        return {Outcome::Failed, error};
    // A bench's own history: the run's new form is owed to the server.
    if (!m_target.isServer()) {
        // Part of the run's own transaction, so the change and its queue entry are stored together
        // or not at all. A run already waiting keeps its one entry, and an earlier refusal is
        // dropped because it was about the old form.
        for (const char *sql : {"INSERT INTO upload_queue (run_id) VALUES (:run_id) ON CONFLICT (run_id) DO NOTHING",
                                "DELETE FROM upload_refused WHERE run_id = :run_id"}) {
            QSqlQuery queue(db);
            queue.prepare(QLatin1String(sql));
            queue.bindValue(QStringLiteral(":run_id"), n.runId);
            if (!queue.exec())
                return {Outcome::Failed, failedStatement(queue)};
        }
    }

    QSqlQuery change(db);
    change.prepare(
        QStringLiteral("INSERT INTO setup_changes (run_id, seq, time_utc, time_local, setup_key, setup_value)"
                       " VALUES (:run_id, :seq, :utc, :local, :k, :v)"));
    const QJsonArray changes = n.record.value(QLatin1String("setupChanges")).toArray();
    // The index becomes seq, by which record() restores the order of the changes.
    for (int i = 0; i < changes.size(); ++i) {
        const QJsonObject c = changes.at(i).toObject();
        const QJsonObject time = c.value(QLatin1String("time")).toObject();
        change.bindValue(QStringLiteral(":run_id"), n.runId);
        change.bindValue(QStringLiteral(":seq"), qint64(i));
        change.bindValue(QStringLiteral(":utc"), time.value(QLatin1String("utc")).toString());
        change.bindValue(QStringLiteral(":local"), time.value(QLatin1String("local")).toString());
        change.bindValue(QStringLiteral(":k"), c.value(QLatin1String("field")).toString());
        change.bindValue(QStringLiteral(":v"), c.value(QLatin1String("value")).toString());
        if (!change.exec())
            return {Outcome::Failed, failedStatement(change)};
    }
    return {Outcome::Written, QString()};
}

// Rebuilds the record from the run's row, its loop rows, the shared setup and the setup changes.
// Gives nothing both for an unknown run and when reading the run's row fails. Columns written
// beside the column list, such as mode and baud, are not part of the result.
std::optional<QJsonObject> HistoryStore::record(const QString &runId) const
{
    QSqlDatabase db = database();
    const JsonColumns &runColumns = HistoryColumns::run();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT %1 FROM runs WHERE run_id = :run_id").arg(columnList(runColumns)));
    q.bindValue(QStringLiteral(":run_id"), runId);
    if (!q.exec() || !q.next())
        return std::nullopt;
    QVariantList values;
    for (std::size_t i = 0; i < runColumns.size(); ++i)
        values.append(q.value(int(i)));
    QJsonObject record = objectFromColumns(runColumns, values);
    record.insert(QLatin1String("runId"), runId);

    const JsonColumns &loopColumns = HistoryColumns::loop();
    QSqlQuery loops(db);
    loops.prepare(QStringLiteral("SELECT label, %1 FROM loops WHERE run_id = :run_id ORDER BY row_order")
                      .arg(columnList(loopColumns)));
    loops.bindValue(QStringLiteral(":run_id"), runId);
    loops.exec();
    QJsonArray rows;
    while (loops.next()) {
        QVariantList v;
        // Column 0 is the label, so the listed columns start at 1.
        for (std::size_t i = 0; i < loopColumns.size(); ++i)
            v.append(loops.value(int(i) + 1));
        QJsonObject row = objectFromColumns(loopColumns, v);
        const QString label = loops.value(0).toString();
        if (label == kTotalLabel) {
            // These two describe a single loop and have no meaning for the run's total.
            row.remove(QStringLiteral("loop"));
            row.remove(QStringLiteral("switched"));
            record.insert(QStringLiteral("total"), row);
        } else {
            row.insert(QStringLiteral("label"), label);
            rows.append(row);
        }
    }
    record.insert(QStringLiteral("loops"), rows);

    QSqlQuery setup(db);
    setup.prepare(QStringLiteral("SELECT s.setup_json FROM runs r JOIN setups s ON s.setup_key = r.setup_key"
                                 " WHERE r.run_id = :run_id"));
    setup.bindValue(QStringLiteral(":run_id"), runId);
    setup.exec();
    // A run that names no setup gets an empty object, so the key is present either way.
    const QJsonObject fields =
        setup.next() ? QJsonDocument::fromJson(setup.value(0).toString().toUtf8()).object() : QJsonObject();
    record.insert(QStringLiteral("setup"), fields);

    QSqlQuery changes(db);
    changes.prepare(QStringLiteral("SELECT time_utc, time_local, setup_key, setup_value FROM setup_changes"
                                   " WHERE run_id = :run_id ORDER BY seq"));
    changes.bindValue(QStringLiteral(":run_id"), runId);
    changes.exec();
    QJsonArray list;
    while (changes.next()) {
        list.append(QJsonObject{
            {QStringLiteral("time"), QJsonObject{{QStringLiteral("utc"), changes.value(0).toString()},
                                                 {QStringLiteral("local"), changes.value(1).toString()}}},
            {QStringLiteral("field"), changes.value(2).toString()},
            {QStringLiteral("value"), changes.value(3).toString()},
        });
    }
    record.insert(QStringLiteral("setupChanges"), list);
    return record;
}

// An empty text stands for a missing name as well as for a failed query; callers cannot tell the
// two apart.
QString HistoryStore::state(const QString &name) const
{
    QSqlQuery q(database());
    q.prepare(QStringLiteral("SELECT value FROM history_state WHERE name = :name"));
    q.bindValue(QStringLiteral(":name"), name);
    if (q.exec() && q.next())
        return q.value(0).toString();
    return QString();
}

// Finds this host's runs still marked running whose process no longer exists, and marks them
// abandoned. Returns how many it found, or -1 with *error set. Process numbers mean something only
// on their own machine, hence the host condition; runs without a recorded process are not looked
// at.
int HistoryStore::markAbandoned(const QString &host, const QString &bootId, qint64 ownPid, QString *error)
{
    QSqlDatabase db = database();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT run_id, process_pid, process_boot_id FROM runs"
                             " WHERE host = :host AND ending = 'running' AND process_pid IS NOT NULL"));
    q.bindValue(QStringLiteral(":host"), host);
    if (!q.exec()) {
        *error = failedStatement(q);
        return -1;
    }
    QStringList gone;
    while (q.next()) {
        const qint64 pid = q.value(1).toLongLong();
        const QString boot = q.value(2).toString();
        if (bootId.isEmpty() || boot.isEmpty())
            continue; // cannot tell
        // Signal 0 delivers nothing and only asks whether the process exists. ESRCH alone means it
        // does not; a refusal for lack of permission (EPERM) means it is there under another user.
        // Numbers of 0 or below are caught first, since kill() takes them for process groups. With
        // another boot id the number is not asked about at all: no process survives a restart.
        if (boot == bootId && (pid == ownPid || pid <= 0 || ::kill(pid_t(pid), 0) == 0 || errno != ESRCH))
            continue; // this boot, and the process (or one of that number) is there
        gone.append(q.value(0).toString());
    }
    // Ends the read before the write transaction starts; a read still open in write-ahead mode
    // could pin an old snapshot, from which SQLite refuses to write.
    q.finish();
    if (gone.isEmpty())
        return 0;
    if (QString e = begin(); !e.isEmpty()) {
        *error = e;
        return -1;
    }
    for (const QString &runId : gone) {
        // The condition on the ending is repeated because the list was read before begin(), and a
        // run may have been finished in between. Progress and hash stay as they were, so a later
        // write with more progress still replaces the row.
        for (const char *sql : {"UPDATE runs SET ending = 'abandoned' WHERE run_id = :run_id AND ending = 'running'",
                                "INSERT INTO upload_queue (run_id) VALUES (:run_id) ON CONFLICT (run_id) DO NOTHING"}) {
            QSqlQuery u(db);
            u.prepare(QLatin1String(sql));
            u.bindValue(QStringLiteral(":run_id"), runId);
            if (!u.exec()) {
                *error = failedStatement(u);
                rollback();
                return -1;
            }
        }
    }
    if (QString e = commit(); !e.isEmpty()) {
        *error = e;
        return -1;
    }
    return int(gone.size());
}

// Gives the database a lasting id on first use. Each call offers a new UUID, but only the first is
// ever stored; reading it back, instead of returning the one just made, gives two processes that
// start together the same answer.
QString HistoryStore::identity(QString *error)
{
    static const QString kName = QStringLiteral("database_id");
    QSqlQuery q(database());
    q.prepare(QStringLiteral("INSERT INTO history_state (name, value) VALUES (:name, :value)"
                             " ON CONFLICT (name) DO NOTHING"));
    q.bindValue(QStringLiteral(":name"), kName);
    q.bindValue(QStringLiteral(":value"), QUuid::createUuid().toString(QUuid::WithoutBraces));
    if (!q.exec()) {
        *error = failedStatement(q);
        return QString();
    }
    q.prepare(QStringLiteral("SELECT value FROM history_state WHERE name = :name"));
    q.bindValue(QStringLiteral(":name"), kName);
    if (!q.exec() || !q.next()) {
        *error = failedStatement(q);
        return QString();
    }
    return q.value(0).toString();
}

// Adds the name or replaces its value in a single statement, which commits by itself unless a
// transaction is open on this connection.
QString HistoryStore::setState(const QString &name, const QString &value)
{
    QSqlQuery q(database());
    q.prepare(QStringLiteral("INSERT INTO history_state (name, value) VALUES (:name, :value)"
                             " ON CONFLICT (name) DO UPDATE SET value = excluded.value"));
    q.bindValue(QStringLiteral(":name"), name);
    q.bindValue(QStringLiteral(":value"), value);
    if (!q.exec())
        return failedStatement(q);
    return QString();
}
