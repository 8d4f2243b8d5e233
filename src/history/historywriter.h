#pragma once
// The one entry point that puts run records into the history: submit() takes
// the record as written to its JSON file (every periodic write and the last
// one) and returns at once; a thread of the writer's own, with its own
// database connections, does the rest, so an exchange never waits for a
// database.
//
// On that thread: each record goes into the bench's own SQLite history in one
// transaction, keyed by its run id. A write that fails is said once (failed())
// and kept to be tried again (the latest form of each run, so memory stays
// bounded); the JSON files stay the recorder's, and records on disk that the
// history missed (a failure before the program ended) are brought in at the
// next start. With a plant server named, every run the server lacks is
// uploaded at start and after each run; an unreachable server is said once
// and caught up with later.

#include "history/historytarget.h"

#include <QJsonObject>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThread>
#include <QWaitCondition>
#include <optional>

class HistoryWorker;

class HistoryWriter : public QObject {
    Q_OBJECT
public:
    struct Places {
        HistoryTarget local = HistoryTarget::localDefault();
        std::optional<HistoryTarget> server;
        // The run records on disk, brought in when the history missed them.
        QString runsDirectory;
    };
    // How often a failed write or upload is tried again.
    static constexpr int kRetryMs = 30'000;

    explicit HistoryWriter(Places places, QObject *parent = nullptr);
    ~HistoryWriter() override;

    // Any thread; cheap: the record is queued, a newer form of the same run
    // replaces a queued older one.
    void submit(const QJsonObject &record);
    // Blocks until every submitted record has been tried (shutdown, tests);
    // false when msecs ran out first.
    bool waitIdle(int msecs = 60'000);
    // For tests: the retry interval.
    void setRetryInterval(int ms);
    // Tries failed writes and uploads now instead of at the next retry.
    void retryNow();

    // The bench's own history and runs directory; the server named by
    // databaseUrl (--database) or else by [HISTORY] Database= of Vodrik2.INI
    // in settingsDir. *error says why a named server is unusable (the
    // history then stays local).
    static Places placesFor(const QString &settingsDir, const QString &databaseUrl, QString *error);

Q_SIGNALS:
    // Said once per spell of failures of the local history or the server.
    void failed(const QString &text);
    // A write or upload went through again after failed().
    void recovered();
    void uploaded(int runs);

private:
    friend class HistoryWorker;
    QThread m_thread;
    HistoryWorker *m_worker = nullptr;

    QMutex m_mutex;
    QWaitCondition m_idle;
    QMap<QString, QJsonObject> m_pending; // by run id
    bool m_drainPosted = false;
    bool m_busy = false;
};
