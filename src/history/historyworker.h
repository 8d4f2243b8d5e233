#pragma once
// HistoryWriter's side on its own thread: the connections, the retries and
// the uploads. Only HistoryWriter makes one.

#include "history/historystore.h"
#include "history/historywriter.h"

#include <QMap>
#include <QObject>
#include <QTimer>
#include <memory>

class HistoryWorker : public QObject {
    Q_OBJECT
public:
    HistoryWorker(HistoryWriter &writer, HistoryWriter::Places places);

    void startUp();
    void drain();
    void retry();
    void shutDown();
    void setRetryInterval(int ms);

Q_SIGNALS:
    void failed(const QString &text);
    void recovered();
    void uploaded(int runs);

private:
    bool openLocal();
    void catchUpFromDisk();
    void writeLocal(const QString &runId, const QJsonObject &record);
    void upload();
    void localFailed(const QString &why);
    void serverFailed(const QString &why);
    void armRetry();

    HistoryWriter &m_writer;
    HistoryWriter::Places m_places;
    std::unique_ptr<HistoryStore> m_local;
    std::unique_ptr<HistoryStore> m_server;
    std::unique_ptr<QTimer> m_retryTimer;
    int m_retryMs = HistoryWriter::kRetryMs;
    QMap<QString, QJsonObject> m_failed; // latest form of each run not written
    bool m_caughtUp = false;
    bool m_uploadWanted = false;
    bool m_localFailureSaid = false;
    bool m_serverFailureSaid = false;
};
