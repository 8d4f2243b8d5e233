#pragma once
// Brings run records from disk into a history: every "*.json" run record in a
// directory and the directories below it. Each record goes in on its own
// transaction and by its run id, so importing the same files again changes
// nothing and a record that cannot be read costs only itself.

#include <QDateTime>
#include <QString>
#include <QStringList>

class HistoryStore;

struct ImportReport {
    int files = 0; // run records found
    int written = 0; // new or newer than the history's
    int unchanged = 0; // the history had them already
    QStringList failures; // "<file>: <why>"
    QString storeError; // the database failed: the import stopped
    // The newest modification time among the files taken in.
    QDateTime newestFile;
};

namespace HistoryImport {

// Only files modified at or after `since` when it is valid.
ImportReport importDirectory(HistoryStore &store, const QString &directory, const QDateTime &since = {});

} // namespace HistoryImport
