/*
 * Sends runs from the local history to the server and keeps the local queue in step. Both entry
 * points first settle, through followedServer, which server the queue refers to, and end in
 * uploadQueued; in between, synchronize adds to the queue what a comparison of content hashes
 * shows to be owed. A run leaves the queue only after the server has taken it or its refusal has
 * been marked, so a stop on the way leaves it to be sent again. Errors travel as text, where empty
 * means success.
 */
#include "history/historyupload.h"

#include "history/historystore.h"
#include "history/sqlerror.h"

#include <QDateTime>
#include <QHash>
#include <QSqlQuery>
#include <utility>
#include <vector>

namespace {

const QString kUploadServer = QStringLiteral("upload_server_id");

QString failure(const QSqlQuery &q) { return sqlErrorText(q.lastError(), q.lastQuery()); }

bool exec(QSqlQuery &q, const QString &sql, QString *error)
{
    if (q.exec(sql))
        return true;
    *error = failure(q);
    return false;
}

// Whether the server still answers: a failed write on a live connection is
// the record's fault, not the server's.
bool serverAnswers(HistoryStore &server)
{
    QSqlQuery q(server.database());
    return q.exec(QStringLiteral("SELECT 1")) && q.next();
}

// The queue refers to one server: another one is owed every run.
QString followServer(HistoryStore &local, const QString &serverId)
{
    const QString known = local.state(kUploadServer);
    if (known == serverId)
        return QString();
    if (!known.isEmpty()) {
        QSqlQuery q(local.database());
        QString error;
        // IMMEDIATE takes SQLite's write lock at once, so no other process writes between these
        // steps. Queue, refusals and server id have to change together: with the new id stored but
        // the queue not filled, the next call would find the id equal, return early and leave the
        // older runs unsent.
        if (!exec(q, QStringLiteral("BEGIN IMMEDIATE"), &error))
            return error;
        // WHERE 1 = 1 is there for SQLite's parser, which would otherwise take the ON after the
        // SELECT for a join condition. Runs already queued are left alone.
        if (!exec(q,
                  QStringLiteral("INSERT INTO upload_queue (run_id) SELECT run_id FROM runs WHERE 1 = 1"
                                 " ON CONFLICT (run_id) DO NOTHING"),
                  &error) ||
            !exec(q, QStringLiteral("DELETE FROM upload_refused"), &error)) {
            q.exec(QStringLiteral("ROLLBACK"));
            return error;
        }
        if (const QString e = local.setState(kUploadServer, serverId); !e.isEmpty()) {
            q.exec(QStringLiteral("ROLLBACK"));
            return e;
        }
        return exec(q, QStringLiteral("COMMIT"), &error) ? QString() : error;
    }
    // A bench that uploaded before servers had ids: its queue was made for
    // the server it is pointed at now.
    return local.setState(kUploadServer, serverId);
}

QString markRefused(HistoryStore &local, const QString &runId, const QString &hash, const QString &serverId,
                    const QString &why)
{
    QSqlQuery q(local.database());
    // One row per run: a second refusal overwrites the hash, server, reason and time of the first.
    q.prepare(QStringLiteral("INSERT INTO upload_refused (run_id, content_hash, server_id, reason, refused_utc)"
                             " VALUES (:run_id, :hash, :server, :why, :utc)"
                             " ON CONFLICT (run_id) DO UPDATE SET content_hash = excluded.content_hash,"
                             " server_id = excluded.server_id, reason = excluded.reason,"
                             " refused_utc = excluded.refused_utc"));
    q.bindValue(QStringLiteral(":run_id"), runId);
    q.bindValue(QStringLiteral(":hash"), hash);
    q.bindValue(QStringLiteral(":server"), serverId);
    q.bindValue(QStringLiteral(":why"), why);
    q.bindValue(QStringLiteral(":utc"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    if (!q.exec())
        return failure(q);
    return QString();
}

// Out of the queue, unless the run was written anew meanwhile (an import in
// another process): that form is still owed.
QString dequeue(HistoryStore &local, const QString &runId, const QString &hash)
{
    QSqlQuery q(local.database());
    // The hash is the one read when the upload began. If the run went from h1 to h2 since, the
    // subquery gives h2, the row stays and the new form goes out at the next upload. If the run is
    // gone it gives NULL, which matches nothing.
    q.prepare(QStringLiteral("DELETE FROM upload_queue WHERE run_id = :run_id"
                             " AND (SELECT content_hash FROM runs WHERE run_id = :same_run) = :hash"));
    q.bindValue(QStringLiteral(":run_id"), runId);
    q.bindValue(QStringLiteral(":same_run"), runId);
    q.bindValue(QStringLiteral(":hash"), hash);
    if (!q.exec())
        return failure(q);
    return QString();
}

// The server's identity, with the local history made to follow it (a server
// it has not sent to before is owed every run); empty, with the report's
// error, when either fails.
QString followedServer(HistoryStore &local, HistoryStore &server, UploadReport &report)
{
    const QString serverId = server.identity(&report.error);
    if (serverId.isEmpty())
        return QString();
    if (report.error = followServer(local, serverId); !report.error.isEmpty())
        return QString();
    return serverId;
}

// Sends the queued runs, oldest first, to the server named by serverId.
UploadReport uploadQueued(HistoryStore &local, HistoryStore &server, const QString &serverId)
{
    UploadReport report;
    QSqlQuery q(local.database());
    q.setForwardOnly(true);
    // The join passes over queue entries that have no run in runs; the run id settles the order of
    // equal start times.
    if (!q.exec(QStringLiteral("SELECT r.run_id, r.content_hash FROM upload_queue u"
                               " JOIN runs r ON r.run_id = u.run_id ORDER BY r.start_utc, r.run_id"))) {
        report.error = failure(q);
        return report;
    }
    // The list is read whole and the query finished before the loop, which writes to upload_queue
    // on the same connection.
    std::vector<std::pair<QString, QString>> pending;
    while (q.next())
        pending.emplace_back(q.value(0).toString(), q.value(1).toString());
    q.finish();

    for (const auto &[runId, hash] : pending) {
        // Read afresh, so the record may be newer than hash. The server then gets the newer form,
        // dequeue keeps the row, and the next upload finds the run already there.
        const std::optional<QJsonObject> record = local.record(runId);
        if (!record)
            continue; // gone meanwhile
        const HistoryStore::Result r = server.write(*record);
        if (r.outcome == HistoryStore::Outcome::Failed) {
            // With the server silent, this run and those after it keep their place in the queue,
            // and the counts so far go back with the error.
            if (!serverAnswers(server)) {
                report.error = r.error;
                return report;
            }
            report.refused.append(runId + QStringLiteral(": ") + r.error);
            // Marked before it is dequeued: a stop between the two leaves the run queued for
            // another try, instead of dropped without a trace.
            if (report.error = markRefused(local, runId, hash, serverId, r.error); !report.error.isEmpty())
                return report;
        } else {
            // An unchanged run counts as already there, for instance when an earlier upload
            // reached the server but stopped before dequeue.
            ++(r.outcome == HistoryStore::Outcome::Written ? report.uploaded : report.alreadyThere);
        }
        if (report.error = dequeue(local, runId, hash); !report.error.isEmpty())
            return report;
    }
    return report;
}

} // namespace

namespace HistoryUpload {

UploadReport uploadMissing(HistoryStore &local, HistoryStore &server)
{
    UploadReport report;
    const QString serverId = followedServer(local, server, report);
    if (serverId.isEmpty())
        return report;
    return uploadQueued(local, server, serverId);
}

UploadReport synchronize(HistoryStore &local, HistoryStore &server)
{
    UploadReport report;
    const QString serverId = followedServer(local, server, report);
    if (serverId.isEmpty())
        return report;
    QHash<QString, QString> held;
    {
        QSqlQuery q(server.database());
        q.setForwardOnly(true);
        if (!exec(q, QStringLiteral("SELECT run_id, content_hash FROM runs"), &report.error))
            return report;
        while (q.next())
            held.insert(q.value(0).toString(), q.value(1).toString());
    }
    QStringList owed;
    {
        // The block ends this read before the write transaction below begins on the same
        // connection.
        QSqlQuery q(local.database());
        q.setForwardOnly(true);
        if (!exec(q, QStringLiteral("SELECT run_id, content_hash FROM runs"), &report.error))
            return report;
        while (q.next()) {
            const auto it = held.constFind(q.value(0).toString());
            // With A:h1 and B:h2 on the server and A:h1, B:h3 and C:h4 here, B and C are owed.
            // Runs that only the server holds play no part.
            if (it == held.cend() || *it != q.value(1).toString())
                owed.append(q.value(0).toString());
        }
    }
    QSqlQuery q(local.database());
    if (!exec(q, QStringLiteral("BEGIN IMMEDIATE"), &report.error))
        return report;
    q.prepare(QStringLiteral("INSERT INTO upload_queue (run_id) VALUES (:run_id) ON CONFLICT (run_id) DO NOTHING"));
    for (const QString &runId : owed) {
        q.bindValue(QStringLiteral(":run_id"), runId);
        if (!q.exec()) {
            report.error = failure(q);
            QSqlQuery(local.database()).exec(QStringLiteral("ROLLBACK"));
            return report;
        }
    }
    QSqlQuery commit(local.database());
    // The marks are cleared in the transaction that queues the owed runs, so a failure leaves both
    // as they were. A marked run that the server still lacks is among those owed and gets another
    // try.
    if (!exec(commit, QStringLiteral("DELETE FROM upload_refused"), &report.error) ||
        !exec(commit, QStringLiteral("COMMIT"), &report.error)) {
        QSqlQuery(local.database()).exec(QStringLiteral("ROLLBACK"));
        return report;
    }
    return uploadQueued(local, server, serverId);
}

} // namespace HistoryUpload
