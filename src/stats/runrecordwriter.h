#pragma once
// Writes a run's record, the JSON file and the CSV file, each whole or not at
// all (writeFileAtomically), into the runs directory (created when missing):
// "YYYYMMDD-HHMMSS-<host>.json" and ".csv", from the run's local start time.
// The first write of a run picks the name (with "-2", "-3", ... when a record
// of that name exists already, so older records are never replaced); the
// run's later writes (periodic, then the final one) replace its own files.
// Nothing throws: a failure comes back as one line of text for the caller to
// say once.
//
// Use one writer per run, or call newRun() at each Start.

#include "stats/loopstatistics.h"
#include "stats/runrecord.h"

#include <QJsonObject>
#include <QString>

class RunRecordWriter {
public:
    // $XDG_DATA_HOME/vodrik2/runs, by default ~/.local/share/vodrik2/runs.
    static QString defaultDirectory();

    explicit RunRecordWriter(QString directory = defaultDirectory());

    void newRun();
    // Empty on success, otherwise what went wrong ("Run record not written: ...").
    QString write(const RunRecord &record, const LoopStatistics &statistics);
    // The same, with the record's JSON object already made from them.
    QString write(const RunRecord &record, const LoopStatistics &statistics, const QJsonObject &json);
    // The run's files once a write has picked their name; empty before.
    QString jsonPath() const;
    QString csvPath() const;
    const QString &directory() const { return m_directory; }

    static QString baseName(const QDateTime &started, const QString &host);

private:
    QString pickBaseName(const RunRecord &record) const;

    QString m_directory;
    QString m_baseName;
};
