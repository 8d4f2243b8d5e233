#pragma once
// One connection to a history database (SQLite file or PostgreSQL server),
// used on the thread that made it: Qt SQL connections do not cross threads.
// open() brings the schema up to date; write() puts one run record in, in
// one transaction, keyed by its run id: a later write of the same run (the
// periodic writes, the final one, an import, an upload) replaces it, an
// older or identical one changes nothing.

#include "history/historytarget.h"
#include "history/normalizedrecord.h"

#include <QJsonObject>
#include <QSqlDatabase>
#include <QString>
#include <optional>
#include <vector>

class HistoryStore {
public:
    explicit HistoryStore(HistoryTarget target);
    ~HistoryStore();
    HistoryStore(const HistoryStore &) = delete;
    HistoryStore &operator=(const HistoryStore &) = delete;

    // Opens the connection and migrates; empty on success, else why not.
    QString open();
    bool isOpen() const { return m_open; }
    void close();
    const HistoryTarget &target() const { return m_target; }
    QSqlDatabase database() const;

    enum class Outcome { Written, Unchanged, Failed };
    struct Result {
        Outcome outcome = Outcome::Failed;
        QString error;
    };
    Result write(const QJsonObject &record);
    Result write(const NormalizedRecord &record);
    // Several records in one transaction (an import's or a benchmark's bulk).
    Result writeAll(const std::vector<NormalizedRecord> &records, int *written = nullptr);

    // The record as stored, rebuilt from the tables; nothing when absent.
    std::optional<QJsonObject> record(const QString &runId) const;

    // Small named values the history keeps about itself (history_state).
    QString state(const QString &name) const;
    QString setState(const QString &name, const QString &value);
    // Runs of `host` still "running" whose process is gone (another boot,
    // or no such process now) become "abandoned"; the process `ownPid`
    // is this one. How many, or -1 on failure (*error says why).
    int markAbandoned(const QString &host, const QString &bootId, qint64 ownPid, QString *error);
    // The database's own id, made at the first call and kept in it: a
    // server restored or replaced has another, so a bench knows to send it
    // every run. Empty on failure (*error says why).
    QString identity(QString *error);

private:
    QString begin();
    QString commit();
    void rollback();
    Result writeOne(const NormalizedRecord &record);

    HistoryTarget m_target;
    QString m_connection;
    bool m_open = false;
};
