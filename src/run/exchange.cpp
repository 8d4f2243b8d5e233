// The loop-back exchange: build the test data, send it, wait for the echo,
// compare, show and count.

#include "run/runengine.h"

#include "core/ansi.h"
#include "core/conversions.h"
#include "ports/apdexceptions.h"
#include "ports/testserialport.h"
#include "run/idledriver.h"
#include "run/positions.h"
#include "run/runsetup.h"
#include "run/runview.h"

#include <QCoreApplication>
#include <QDateTime>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {
// The string mode's block: the character codes 51 to 150.
QByteArray stringModeBlock()
{
    QString text;
    for (int code = 51; code <= 150; ++code)
        text += QChar(code);
    return textToBytes(text);
}

std::int64_t monotonicNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

// Every exchange keeps its own record while it runs: an exchange can start
// inside the wait of another (a baud change re-arms the idle step).
class RunEngine::RecordScope {
public:
    RecordScope(RunEngine &engine, ExchangeMode mode) : m_engine(engine), m_outer(engine.m_current)
    {
        m_record.mode = mode;
        m_record.loop = engine.m_selectedLoop;
        m_record.switched = engine.m_loopSwitched;
        m_record.wallClockMs = QDateTime::currentMSecsSinceEpoch();
        engine.m_current = &m_record;
    }
    ~RecordScope()
    {
        m_engine.m_current = m_outer;
        if (m_record.sentAtNs != 0 || m_record.outcome == ExchangeOutcome::NotSent) {
            m_record.finishedAtNs = monotonicNs();
            Q_EMIT m_engine.exchangeFinished(m_record);
        }
    }
    RecordScope(const RecordScope &) = delete;
    RecordScope &operator=(const RecordScope &) = delete;

private:
    RunEngine &m_engine;
    ExchangeRecord *m_outer;
    ExchangeRecord m_record;
};

bool RunEngine::DataRequest()
{
    if (!m_setup.stringMode()) {
        RecordScope scope(*this, ExchangeMode::SingleCharacter);
        positionCheck(m_nCellPos, m_nCharPos);
        if (m_nCharPos < 1 || m_nCharPos > cTestChars.size())
            return false;
        const QByteArray block = textToBytes(cTestChars.mid(m_nCharPos - 1, 1));
        if (DataSend(1, 5, block))
            return DataSetup(receivedBlock());
        advancePositions(m_nCellPos, m_nCharPos);
        positionCheck(m_nCellPos, m_nCharPos);
        return false;
    }
    if (m_setup.pumpPanelShown()) {
        RecordScope scope(*this, ExchangeMode::PumpPoll);
        return pumpRequest();
    }
    RecordScope scope(*this, ExchangeMode::String);
    if (DataSend(100, 12, stringModeBlock()))
        return DataSetup(receivedBlock());
    return false;
}

bool RunEngine::DataSend(std::int32_t Trigger, std::int32_t Delay, const QByteArray &cData)
{
    if (!m_bLoopSet)
        return false;
    m_StopIt = false;
    m_CommsOK = false;
    if (m_setup.stringMode()) {
        m_view.showTransmitString(bytesToText(cData));
    } else {
        positionCheck(m_nCellPos, m_nCharPos);
        m_view.showTransmitCell(m_nCellPos, bytesToText(cData));
    }
    if (Trigger == 0)
        m_CommsOK = true;
    m_TestCom->setTriggerLength(quint16(Trigger));
    if (cData.size() > m_TestCom->OutBuffFree()) {
        if (m_current)
            m_current->outcome = ExchangeOutcome::NotSent;
        return false;
    }
    if (m_current) {
        m_current->sent = cData;
        m_current->bytesSent = cData.size();
        m_current->sentAtNs = monotonicNs();
    }
    if (m_setup.pumpPanelShown())
        return timedSend(Delay, cData);

    m_TestCom->FlushInBuffer();
    m_TestCom->FlushOutBuffer();
    m_cTxData = cData;
    m_TestCom->PutString(cData);
    m_TestCom->SetTimerTrigger(m_TESTHandle, Delay, true);
    // Dispatch events until the reply or the time-out. A Stop or Close inside
    // the wait removes the trigger under it, so those end the wait as well.
    do {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    } while (!m_CommsOK && !m_StopIt && testRunning() && !m_ending && m_TestCom->Open());
    if (m_current && !m_CommsOK)
        m_current->outcome = m_StopIt ? ExchangeOutcome::TimeOut : ExchangeOutcome::Abandoned;
    return m_CommsOK;
}

bool RunEngine::DataSetup(const QByteArray &cBlock)
{
    if (m_setup.stringMode()) {
        m_view.clearReceiveString();
        bool passed = true;
        try {
            for (int i = 0; i < 100; ++i) {
                if (i < cBlock.size())
                    m_view.appendReceiveString(bytesToText(cBlock.mid(i, 1)));
                if (i >= cBlock.size() || i >= m_cTxData.size() || m_cTxData.at(i) != cBlock.at(i))
                    passed = false;
            }
        } catch (...) {
            passed = false;
        }
        if (passed) {
            m_nPassCount = checkedAdd(m_nPassCount, 1);
            if (m_current)
                m_current->outcome = ExchangeOutcome::Pass;
            return true;
        }
        m_nErrorCount = checkedAdd(m_nErrorCount, 1);
        if (m_current)
            m_current->outcome = cBlock.size() < 100 ? ExchangeOutcome::ShortReply : ExchangeOutcome::Mismatch;
        return false;
    }

    positionCheck(m_nCellPos, m_nCharPos);
    // An empty block on either side is no match: there is nothing to compare.
    if (!cBlock.isEmpty() && !m_cTxData.isEmpty() && cBlock.at(0) == m_cTxData.at(0)) {
        m_view.showReceiveCell(m_nCellPos, bytesToText(cBlock.left(1)));
        m_nPassCount = checkedAdd(m_nPassCount, 1);
        advancePositions(m_nCellPos, m_nCharPos);
        if (m_current)
            m_current->outcome = ExchangeOutcome::Pass;
        return true;
    }
    m_nErrorCount = checkedAdd(m_nErrorCount, 1);
    advancePositions(m_nCellPos, m_nCharPos);
    positionCheck(m_nCellPos, m_nCharPos);
    if (m_current)
        m_current->outcome = ExchangeOutcome::Mismatch;
    return false;
}

void RunEngine::TestComTriggerAvail(quint16 Count)
{
    std::array<std::uint8_t, 128> block{};
    try {
        const QByteArray taken = m_TestCom->GetBlock(Count);
        // The record holds 128 bytes; the flush below discards the rest.
        std::memcpy(block.data(), taken.constData(), std::min<size_t>(size_t(taken.size()), block.size()));
    } catch (const EBufferIsEmpty &) {
        throw;
    } catch (const EAPDException &) {
        // Other port errors are ignored; the block stays as it was.
    }
    std::memcpy(m_aReceiveData.data(), block.data(), std::min<size_t>(Count, m_aReceiveData.size()));
    m_TestCom->FlushInBuffer();
    m_CommsOK = true;
    if (m_current && !m_current->repliedAtNs) {
        m_current->repliedAtNs = monotonicNs();
        m_current->bytesReceived = Count;
        m_current->received = receivedBlock();
    }
}

void RunEngine::TestComTriggerTimer(quint16)
{
    m_StopIt = true;
    m_nErrorCount = checkedAdd(m_nErrorCount, 1);
}

void RunEngine::TestComDeviceLost(const QString &reason)
{
    // One report, and no exchange runs on a port that is gone: the operator
    // stops and starts again once the device is back.
    m_idle->remove();
    throw ECommError(reason);
}

QByteArray RunEngine::receivedBlock() const
{
    const auto *bytes = reinterpret_cast<const char *>(m_aReceiveData.data());
    return QByteArray(bytes, qstrnlen(bytes, m_aReceiveData.size()));
}
