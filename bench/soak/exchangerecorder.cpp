#include "exchangerecorder.h"

#include "app/ttestform.h"

#include <QAbstractEventDispatcher>

#include <ctime>

ExchangeRecorder::ExchangeRecorder(const QString &fileName, QObject *parent) : QObject(parent), m_file(fileName)
{
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return;
    write("# k\tsend_ms\tend_ms\ttx\toutcome\tpass\terrors\trx\n");
    watch();
}

void ExchangeRecorder::attach(TTestForm &form)
{
    m_form = &form;
    m_lastPass = form.nPassCount;
    m_lastErrors = form.nErrorCount;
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

void ExchangeRecorder::write(const QByteArray &line)
{
    m_file.write(line);
}

void ExchangeRecorder::look()
{
    if (!m_form || !m_file.isOpen())
        return; // not attached yet, or finished
    const TTestForm &f = *m_form;
    const auto hex = [](const QByteArray &b) { return b.isEmpty() ? QByteArray("-") : b.toHex().toUpper(); };
    if (f.bTestRunning && !f.bLoopActive) {
        // Inside an exchange: the send has cleared both wait flags.
        if (!m_inExchange && !f.StopIt && !f.CommsOK) {
            m_inExchange = true;
            m_sendMs = nowMs();
            m_tx = f.cTxData;
        }
        return;
    }
    if (m_inExchange) {
        m_inExchange = false;
        ++m_count;
        const QByteArray outcome = f.CommsOK ? "reply" : f.StopIt ? "timeout" : "none";
        const QByteArray rx = f.CommsOK ? hex(f.receivedBlock()) : QByteArray("-");
        write(QByteArray::number(m_count) + '\t' + QByteArray::number(m_sendMs) + '\t' + QByteArray::number(nowMs())
              + '\t' + hex(m_tx) + '\t' + outcome + '\t' + QByteArray::number(f.nPassCount) + '\t'
              + QByteArray::number(f.nErrorCount) + '\t' + rx + '\n');
        m_lastPass = f.nPassCount;
        m_lastErrors = f.nErrorCount;
        if (m_callback)
            m_callback(m_count);
        return;
    }
    if (f.nPassCount != m_lastPass || f.nErrorCount != m_lastErrors) {
        ++m_between;
        write(QByteArray("0\t") + QByteArray::number(nowMs()) + '\t' + QByteArray::number(nowMs()) + "\t-\tbetween\t"
              + QByteArray::number(f.nPassCount) + '\t' + QByteArray::number(f.nErrorCount) + "\t-\n");
        m_lastPass = f.nPassCount;
        m_lastErrors = f.nErrorCount;
    }
}

void ExchangeRecorder::finish()
{
    look();
    m_file.flush();
    m_file.close();
}
