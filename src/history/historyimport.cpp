/*
 * Walks a directory tree for JSON files, turns each into a normalized record and writes it to the
 * store. A file that cannot be used is noted with its reason and the walk goes on, while a failed
 * write ends the import with the counts reached so far.
 */
#include "history/historyimport.h"

#include "history/historystore.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <algorithm>

namespace {
// Far above any real record (a few tens of kilobytes); a larger file is no
// run record and is not read into memory.
constexpr qint64 kMaxRecordBytes = 64 * 1024 * 1024;
} // namespace

namespace HistoryImport {

ImportReport importDirectory(HistoryStore &store, const QString &directory, const QDateTime &since)
{
    ImportReport report;
    // Hidden files are a writer's temporaries (".<name>.json.XXXXXX").
    QDirIterator it(directory, {QStringLiteral("*.json")}, QDir::Files, QDirIterator::Subdirectories);
    QStringList paths;
    while (it.hasNext())
        paths.append(it.next());
    // The directory walk promises no order; sorting makes the writes and the reported failures
    // repeatable.
    std::sort(paths.begin(), paths.end());
    for (const QString &path : paths) {
        const QFileInfo info(path);
        if (since.isValid() && info.lastModified() < since)
            continue;
        if (info.size() > kMaxRecordBytes) {
            report.failures.append(path + QStringLiteral(": too large for a run record"));
            continue;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            report.failures.append(path + QStringLiteral(": ") + file.errorString());
            continue;
        }
        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
        // Covers broken JSON and also valid JSON with an array at the top.
        if (!doc.isObject()) {
            report.failures.append(path + QStringLiteral(": not JSON (%1)").arg(parseError.errorString()));
            continue;
        }
        QString why;
        const std::optional<NormalizedRecord> record = NormalizedRecord::from(doc.object(), &why);
        if (!record) {
            report.failures.append(path + QStringLiteral(": ") + why);
            continue;
        }
        // Counted only once the record is understood, so rejected files appear in failures alone.
        ++report.files;
        const HistoryStore::Result r = store.write(*record);
        if (r.outcome == HistoryStore::Outcome::Failed) {
            report.storeError = r.error;
            return report;
        }
        ++(r.outcome == HistoryStore::Outcome::Written ? report.written : report.unchanged);
        // Rejected files never get here, so a newer broken file does not move this time forward.
        if (!report.newestFile.isValid() || info.lastModified() > report.newestFile)
            report.newestFile = info.lastModified();
    }
    return report;
}

} // namespace HistoryImport
