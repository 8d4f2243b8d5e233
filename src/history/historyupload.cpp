#include "history/historyupload.h"

#include "history/historystore.h"
#include "history/sqlerror.h"

#include <QSqlQuery>
#include <utility>
#include <vector>

namespace HistoryUpload {

UploadReport uploadMissing(HistoryStore &local, HistoryStore &server)
{
    UploadReport report;
    QSqlQuery q(local.database());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT r.run_id, r.content_hash FROM runs r"
                               " LEFT JOIN uploads u ON u.run_id = r.run_id"
                               " WHERE u.run_id IS NULL OR u.content_hash <> r.content_hash"
                               " ORDER BY r.start_utc, r.run_id"))) {
        report.error = sqlErrorText(q.lastError(), q.lastQuery());
        return report;
    }
    std::vector<std::pair<QString, QString>> pending;
    while (q.next())
        pending.emplace_back(q.value(0).toString(), q.value(1).toString());
    q.finish();

    for (const auto &[runId, hash] : pending) {
        const std::optional<QJsonObject> record = local.record(runId);
        if (!record)
            continue; // gone meanwhile
        const HistoryStore::Result r = server.write(*record);
        if (r.outcome == HistoryStore::Outcome::Failed) {
            report.error = r.error;
            return report;
        }
        QSqlQuery note(local.database());
        note.prepare(QStringLiteral("INSERT INTO uploads (run_id, content_hash) VALUES (:run_id, :hash)"
                                    " ON CONFLICT (run_id) DO UPDATE SET content_hash = excluded.content_hash"));
        note.bindValue(QStringLiteral(":run_id"), runId);
        note.bindValue(QStringLiteral(":hash"), hash);
        if (!note.exec()) {
            report.error = sqlErrorText(note.lastError(), note.lastQuery());
            return report;
        }
        if (r.outcome == HistoryStore::Outcome::Written)
            ++report.uploaded;
    }
    return report;
}

} // namespace HistoryUpload
