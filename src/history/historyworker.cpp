/*
 * Writes run records to the bench's own history and passes them on to the server. Records arrive
 * in the writer's m_pending, which drain empties; those the history could not take wait in
 * m_failed until retry, run by a single-shot timer, gets them in. startUp comes first and shutDown
 * last, both in the thread that does the work, as the timer and the database connections belong to
 * it. The writer's mutex guards m_pending, m_drainPosted and m_busy, and is not held while a
 * database is at work.
 */
#include "history/historyworker.h"

#include "history/historyimport.h"
#include "history/historyupload.h"
#include "stats/runrecord.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSysInfo>
#include <QFileInfo>
#include <QMutexLocker>

namespace {
const QString kSeenUntil = QStringLiteral("records_seen_until");
// File times are compared with some slack: a record written in the same
// second as the last catch-up is taken again (harmlessly) rather than missed.
constexpr qint64 kFileTimeSlackMs = 2000;
} // namespace

HistoryWorker::HistoryWorker(HistoryWriter &writer, HistoryWriter::Places places)
      : m_writer(writer), m_places(std::move(places))
{
}

void HistoryWorker::startUp()
{
    // Made here and not in the constructor: a QTimer belongs to the thread that creates it and can
    // be started and stopped only there.
    m_retryTimer = std::make_unique<QTimer>();
    m_retryTimer->setSingleShot(true);
    connect(m_retryTimer.get(), &QTimer::timeout, this, &HistoryWorker::retry);
    retry();
}

void HistoryWorker::setRetryInterval(int ms)
{
    m_retryMs = ms;
    // Starting a running timer begins its wait anew, with the new interval.
    if (m_retryTimer && m_retryTimer->isActive())
        m_retryTimer->start(m_retryMs);
}

bool HistoryWorker::openLocal()
{
    if (m_local && m_local->isOpen())
        return true;
    // A store that failed to open stays in m_local until the next try replaces it, so the pointer
    // alone does not mean an open history.
    m_local = std::make_unique<HistoryStore>(m_places.local);
    if (const QString error = m_local->open(); !error.isEmpty()) {
        localFailed(error);
        return false;
    }
    return true;
}

void HistoryWorker::catchUpFromDisk()
{
    if (!m_caughtUp) {
        // Runs of this host whose program ended without its last write
        // (killed, the machine off) are no longer "running".
        QString why;
        if (m_local->markAbandoned(QSysInfo::machineHostName(), RunRecord::currentBootId(),
                                   QCoreApplication::applicationPid(), &why) < 0) {
            localFailed(why);
            return;
        }
    }
    // Having no directory to read counts as caught up, so later retries do not look for it again.
    if (m_caughtUp || m_places.runsDirectory.isEmpty() || !QFileInfo(m_places.runsDirectory).isDir()) {
        m_caughtUp = true;
        return;
    }
    QDateTime since = QDateTime::fromString(m_local->state(kSeenUntil), Qt::ISODateWithMs);
    // With a stored time of 12:00:05.300, the import starts from 12:00:03.300.
    if (since.isValid())
        since = since.addMSecs(-kFileTimeSlackMs);
    const ImportReport report = HistoryImport::importDirectory(*m_local, m_places.runsDirectory, since);
    // After a store error the stored time stays where it was and m_caughtUp stays false, so the
    // next retry goes over the same files.
    if (!report.storeError.isEmpty()) {
        localFailed(report.storeError);
        return;
    }
    // Files that are no run records stay where they are; they do not hold
    // the catch-up back.
    if (report.newestFile.isValid())
        m_local->setState(kSeenUntil, report.newestFile.toUTC().toString(Qt::ISODateWithMs));
    m_caughtUp = true;
    if (report.written > 0)
        m_uploadWanted = true;
}

void HistoryWorker::drain()
{
    QMap<QString, QJsonObject> batch;
    {
        QMutexLocker lock(&m_writer.m_mutex);
        // Swapped out under the lock and written without it, so that handing in a record does not
        // wait for a disk or a server. m_busy is set in the same step: otherwise a waiter could
        // see m_pending empty and nobody busy while the batch is still unwritten.
        batch.swap(m_writer.m_pending);
        m_writer.m_drainPosted = false;
        m_writer.m_busy = true;
    }
    bool runEnded = false;
    for (auto it = batch.cbegin(); it != batch.cend(); ++it) {
        writeLocal(it.key(), it.value());
        // A null end means the run is still going. One ended run is enough for a single upload,
        // made after the whole batch is written.
        if (!it.value().value(QLatin1String("end")).isNull())
            runEnded = true;
    }
    if (runEnded)
        upload();
    QMutexLocker lock(&m_writer.m_mutex);
    m_writer.m_busy = false;
    m_writer.m_idle.wakeAll();
}

void HistoryWorker::writeLocal(const QString &runId, const QJsonObject &record)
{
    QString why;
    const std::optional<NormalizedRecord> normalized = NormalizedRecord::from(record, &why);
    if (!normalized) {
        // Trying again would fail again: said, not kept.
        Q_EMIT failed(QStringLiteral("Run history not written: ") + why);
        return;
    }
    if (!openLocal()) {
        // Keyed by run id: a later record of the run replaces the one waiting here, so only the
        // latest is kept.
        m_failed.insert(runId, record);
        return;
    }
    const HistoryStore::Result r = m_local->write(*normalized);
    if (r.outcome == HistoryStore::Outcome::Failed) {
        m_failed.insert(runId, record);
        localFailed(r.error);
        // The connection may be what broke (a file replaced, a full disk):
        // it is opened again at the retry.
        m_local.reset();
        return;
    }
    // A newer record of the run may get in before the retry does; the kept one is then out of date
    // and must not be written again.
    m_failed.remove(runId);
    if (m_localFailureSaid && m_failed.isEmpty()) {
        m_localFailureSaid = false;
        Q_EMIT recovered();
    }
}

void HistoryWorker::retry()
{
    {
        QMutexLocker lock(&m_writer.m_mutex);
        m_writer.m_busy = true;
    }
    if (openLocal()) {
        catchUpFromDisk();
        // A copy, because writeLocal inserts into and removes from m_failed while the loop runs.
        const QMap<QString, QJsonObject> failed = m_failed;
        for (auto it = failed.cbegin(); it != failed.cend(); ++it)
            writeLocal(it.key(), it.value());
        m_uploadWanted = true;
        upload();
    }
    if (!m_failed.isEmpty() || !m_caughtUp || m_uploadWanted)
        armRetry();
    QMutexLocker lock(&m_writer.m_mutex);
    m_writer.m_busy = false;
    m_writer.m_idle.wakeAll();
}

void HistoryWorker::upload()
{
    if (!m_places.server || !m_local || !m_local->isOpen())
        return;
    // Set before the attempt and cleared only when it succeeds, so a failure on the way leaves the
    // upload wanted.
    m_uploadWanted = true;
    if (!m_server || !m_server->isOpen()) {
        m_server = std::make_unique<HistoryStore>(*m_places.server);
        if (const QString error = m_server->open(); !error.isEmpty()) {
            serverFailed(error);
            m_server.reset();
            armRetry();
            return;
        }
    }
    const UploadReport report = HistoryUpload::uploadMissing(*m_local, *m_server);
    // Marked, so said once each; the other runs went on.
    for (const QString &refused : report.refused)
        Q_EMIT failed(QStringLiteral("Run history: the server %1 refused run %2; kept on this bench")
                          .arg(m_places.server->displayName(), refused));
    if (!report.error.isEmpty()) {
        serverFailed(report.error);
        // The server may have gone away: connect afresh next time.
        m_server.reset();
        armRetry();
    } else {
        m_uploadWanted = false;
        if (m_serverFailureSaid) {
            m_serverFailureSaid = false;
            Q_EMIT recovered();
        }
    }
    // Told after an error as well: with five runs queued and the server lost at the fourth, three
    // are announced and two wait.
    if (report.uploaded > 0)
        Q_EMIT uploaded(report.uploaded);
}

void HistoryWorker::localFailed(const QString &why)
{
    // Said once per outage, however many writes fail; writeLocal clears the flag when m_failed is
    // empty again.
    if (!m_localFailureSaid) {
        m_localFailureSaid = true;
        Q_EMIT failed(QStringLiteral("Run history not written: %1 (%2)").arg(why, m_places.local.displayName()));
    }
    armRetry();
}

void HistoryWorker::serverFailed(const QString &why)
{
    if (!m_serverFailureSaid) {
        m_serverFailureSaid = true;
        Q_EMIT failed(QStringLiteral("Run history not uploaded to %1: %2; kept on this bench until the server is back")
                          .arg(m_places.server->displayName(), why));
    }
}

void HistoryWorker::armRetry()
{
    // A running timer is left alone, as restarting it at each failure would keep pushing the retry
    // back. Before startUp and after shutDown there is no timer to arm.
    if (m_retryTimer && !m_retryTimer->isActive())
        m_retryTimer->start(m_retryMs);
}

void HistoryWorker::shutDown()
{
    // Drained while stores and timer still exist. A write that fails here can arm the timer, so it
    // is stopped afterwards; the connections are then dropped in the thread that made them.
    drain();
    if (m_retryTimer)
        m_retryTimer->stop();
    m_server.reset();
    m_local.reset();
    m_retryTimer.reset();
}
