/*
 * Turns the engine's finished exchanges into tab-separated lines and catches counter changes that
 * come without one. record() runs on the engine's exchangeFinished signal, look() whenever the
 * event loop is about to block or has woken. Both share the last seen passes and errors, so look()
 * writes only a change that record() has not already covered, as a line numbered 0. Lines are
 * written only while the file is open, until finish() closes it.
 */
#include "exchangerecorder.h"
#include "run/runengine.h"

#include "app/ttestform.h"

#include <QAbstractEventDispatcher>

#include <ctime>

ExchangeRecorder::ExchangeRecorder(const QString &fileName, QObject *parent) : QObject(parent), m_file(fileName)
{
    // When this fails, record() and look() return early, so exchanges() stays 0 and the callback
    // is never called.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return;
    write("# k\tsend_ms\tend_ms\ttx\toutcome\tpass\terrors\trx\n");
    watch();
}

void ExchangeRecorder::attach(TTestForm &form)
{
    m_form = &form;
    // The counters as they stand become the baseline, so look() does not report earlier counts as
    // a change.
    const RunSnapshot now = form.engine().snapshot();
    m_lastPass = now.passes;
    m_lastErrors = now.errors;
    connect(&form.engine(), &RunEngine::exchangeFinished, this, &ExchangeRecorder::record);
    watch();
}

void ExchangeRecorder::watch()
{
    auto *dispatcher = QAbstractEventDispatcher::instance();
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &ExchangeRecorder::look);
    connect(dispatcher, &QAbstractEventDispatcher::awake, this, &ExchangeRecorder::look);
}

qint64 ExchangeRecorder::nowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void ExchangeRecorder::write(const QByteArray &line) { m_file.write(line); }

void ExchangeRecorder::record(const ExchangeRecord &r)
{
    if (!m_file.isOpen())
        return;
    const auto hex = [](const QByteArray &b) { return b.isEmpty() ? QByteArray("-") : b.toHex().toUpper(); };
    const bool replied = r.repliedAtNs.has_value();
    // A reply cut short by the time-out is the time-out's error; its record
    // only keeps the bytes that did arrive.
    const bool timedOut = r.outcome == ExchangeOutcome::TimeOut || r.outcome == ExchangeOutcome::ShortReply;
    // A reply time decides first, whatever the outcome says; only without one does a time-out
    // count.
    const QByteArray outcome = replied ? "reply" : timedOut ? "timeout" : "none";
    const RunSnapshot now = m_form->engine().snapshot();
    ++m_count;
    // Nanoseconds are cut, not rounded, to milliseconds: 1999999 becomes 1.
    write(QByteArray::number(m_count) + '\t' + QByteArray::number(r.sentAtNs / 1000000) + '\t' +
          QByteArray::number(r.finishedAtNs / 1000000) + '\t' + hex(r.sent) + '\t' + outcome + '\t' +
          QByteArray::number(now.passes) + '\t' + QByteArray::number(now.errors) + '\t' +
          (replied ? hex(r.received) : QByteArray("-")) + '\n');
    // Without this, the next look() would report this exchange's change again as "between".
    m_lastPass = now.passes;
    m_lastErrors = now.errors;
    if (m_callback)
        m_callback(m_count);
}

void ExchangeRecorder::look()
{
    if (!m_form || !m_file.isOpen())
        return; // not attached yet, or finished
    const RunSnapshot now = m_form->engine().snapshot();
    // Only between exchanges: a timer running out after its reply.
    if (now.state == RunState::Running && now.exchangeInFlight)
        return;
    if (now.passes != m_lastPass || now.errors != m_lastErrors) {
        ++m_between;
        write(QByteArray("0\t") + QByteArray::number(nowMs()) + '\t' + QByteArray::number(nowMs()) + "\t-\tbetween\t" +
              QByteArray::number(now.passes) + '\t' + QByteArray::number(now.errors) + "\t-\n");
        m_lastPass = now.passes;
        m_lastErrors = now.errors;
    }
}

void ExchangeRecorder::finish()
{
    // Has to come before the close, since look() writes nothing once the file is closed.
    look();
    m_file.flush();
    m_file.close();
}
