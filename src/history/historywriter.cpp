/*
 * Passes work from the calling threads to a worker object living on its own thread: each request
 * is posted to that thread's event loop as a lambda, and the worker's signals are passed on as
 * this object's own. Records wait in a map under one mutex, which also guards the flags waitIdle()
 * checks. The destructor lets the worker shut down on its thread before that thread is ended.
 */
#include "history/historywriter.h"

#include "history/historyworker.h"
#include "history/recordformat.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QMutexLocker>

HistoryWriter::HistoryWriter(Places places, QObject *parent) : QObject(parent)
{
    m_thread.setObjectName(QStringLiteral("vodrik2 history"));
    m_worker = new HistoryWorker(*this, std::move(places));
    // A posted lambda runs on the thread its context object lives on, so the move comes before the
    // first post.
    m_worker->moveToThread(&m_thread);
    connect(m_worker, &HistoryWorker::failed, this, &HistoryWriter::failed);
    connect(m_worker, &HistoryWorker::recovered, this, &HistoryWriter::recovered);
    connect(m_worker, &HistoryWorker::uploaded, this, &HistoryWriter::uploaded);
    m_thread.start(QThread::LowPriority);
    {
        QMutexLocker lock(&m_mutex);
        // Set before the start-up is posted, so a waitIdle() right after construction cannot find
        // an empty queue and return too early.
        m_busy = true; // until the start-up's catch-up is done
    }
    QMetaObject::invokeMethod(
        m_worker, [w = m_worker] { w->startUp(); }, Qt::QueuedConnection);
}

HistoryWriter::~HistoryWriter()
{
    // What was submitted is still written; the connections close on their
    // own thread.
    QMetaObject::invokeMethod(
        m_worker, [w = m_worker] { w->shutDown(); }, Qt::BlockingQueuedConnection);
    // shutDown() has returned by now; waiting for the loop to end means no worker code is running
    // when the worker is deleted from this thread.
    m_thread.quit();
    m_thread.wait();
    delete m_worker;
}

void HistoryWriter::submit(const QJsonObject &record)
{
    const QString runId = RecordFormat::runIdOf(record);
    QMutexLocker lock(&m_mutex);
    m_pending.insert(runId, record);
    // While the flag is set a further submit only adds to the map: three in a row post one drain.
    if (!m_drainPosted) {
        m_drainPosted = true;
        QMetaObject::invokeMethod(
            m_worker, [w = m_worker] { w->drain(); }, Qt::QueuedConnection);
    }
}

bool HistoryWriter::waitIdle(int msecs)
{
    QDeadlineTimer deadline(msecs);
    QMutexLocker lock(&m_mutex);
    // A wake-up proves nothing by itself, so the state is checked again each time. The deadline is
    // one fixed point, so repeated wake-ups don't lengthen the wait.
    while (!m_pending.isEmpty() || m_busy || m_drainPosted)
        if (!m_idle.wait(&m_mutex, deadline))
            return false;
    return true;
}

void HistoryWriter::setRetryInterval(int ms)
{
    QMetaObject::invokeMethod(
        m_worker, [w = m_worker, ms] { w->setRetryInterval(ms); }, Qt::QueuedConnection);
}

void HistoryWriter::retryNow()
{
    {
        QMutexLocker lock(&m_mutex);
        m_busy = true;
    }
    QMetaObject::invokeMethod(
        m_worker, [w = m_worker] { w->retry(); }, Qt::QueuedConnection);
}

HistoryWriter::Places HistoryWriter::placesFor(const QString &settingsDir, const QString &databaseUrl, QString *error)
{
    Places places;
    // A given URL wins outright: the INI file is not consulted even when the URL turns out
    // unusable.
    if (databaseUrl.isEmpty()) {
        places.server = HistoryTarget::serverFromIni(settingsDir, error);
    } else {
        places.server = HistoryTarget::parse(databaseUrl, error);
        if (places.server && !places.server->isServer()) {
            *error = QStringLiteral("--database must name a postgresql:// server for the runs to be uploaded to");
            places.server.reset();
        }
    }
    // Unset and empty are treated alike and fall back to .local/share under the home directory.
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    places.runsDirectory = (dataHome.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share") : dataHome) +
                           QStringLiteral("/vodrik2/runs");
    return places;
}
