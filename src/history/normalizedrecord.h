#pragma once
// A run record as the history keeps it, whatever format it came in: the run
// id set, setup keys and switch values in the saved-settings spelling, plus
// what the store derives from it to decide whether a write is newer.

#include <QJsonObject>
#include <QString>
#include <cstdint>
#include <optional>

struct NormalizedRecord {
    QString runId;
    QJsonObject record; // with "runId"
    QString mode; // "window" or "batch"
    QString baud;
    // Grows as the run goes on: ended first, then exchanges and setup
    // changes. A write with less progress than the stored one is older.
    std::int64_t progress = 0;
    // Of the whole normalized record: the same record written again
    // (an import, an upload) changes nothing.
    QString contentHash;

    // Nothing, and *error says why, for a record the history cannot take.
    static std::optional<NormalizedRecord> from(const QJsonObject &record, QString *error);
};
