// The loop-back exchange: build the test data, send it, wait for the echo,
// compare, show and count.

#include "run/runengine.h"

#include "run/protocol.h"
#include "core/ansi.h"
#include "core/conversions.h"
#include "core/millisec.h"
#include "ports/apdexceptions.h"
#include "ports/testserialport.h"
#include "run/countingrule.h"
#include "run/idledriver.h"
#include "run/operatorui.h"
#include "run/positions.h"
#include "run/runsetup.h"
#include "run/runview.h"
#include "run/timedsendbound.h"
#include "run/wirespan.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {
// The string mode's block: the character codes 51 to 150.
QByteArray stringModeBlock()
{
    QString text;
    for (int code = Protocol::kStringFirstCode; code <= Protocol::kStringLastCode; ++code)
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
        if (engine.m_lineCountersAvailable)
            m_lineBefore = engine.m_TestCom->lineCounters();
        engine.m_current = &m_record;
        ++engine.m_exchangesInFlight;
    }
    ~RecordScope()
    {
        m_engine.m_current = m_outer;
        // Still in flight while its listeners hear of it: what they ask for
        // (a loop switch, the run's end) waits until the exchange is over.
        if (m_record.sentAtNs != 0 || m_record.outcome == ExchangeOutcome::NotSent) {
            m_record.finishedAtNs = monotonicNs();
            if (m_lineBefore.available)
                m_record.lineErrors = m_engine.m_TestCom->lineCounters().since(m_lineBefore);
            Q_EMIT m_engine.exchangeFinished(m_record);
        }
        --m_engine.m_exchangesInFlight;
    }
    RecordScope(const RecordScope &) = delete;
    RecordScope &operator=(const RecordScope &) = delete;

private:
    RunEngine &m_engine;
    ExchangeRecord *m_outer;
    ExchangeRecord m_record;
    LineCounters m_lineBefore;
};

ExchangeMode RunEngine::exchangeMode() const
{
    if (!m_setup.stringMode())
        return ExchangeMode::SingleCharacter;
    return m_setup.pumpPanelShown() ? ExchangeMode::PumpPoll : ExchangeMode::String;
}

bool RunEngine::DataRequest()
{
    bool result = false;
    try {
        result = exchange();
    } catch (...) {
        afterExchange();
        throw;
    }
    afterExchange();
    return result;
}

bool RunEngine::exchange()
{
    // The mode is taken once: a tick of "Send String" during the wait applies
    // to the next exchange.
    const ExchangeMode mode = exchangeMode();
    RecordScope scope(*this, mode);
    if (mode == ExchangeMode::PumpPoll)
        return pumpRequest();
    if (mode == ExchangeMode::String)
        return sendAndWait(mode, Protocol::kStringLength, Protocol::kStringTicks, stringModeBlock()) ==
                   SendEnd::Reply &&
               DataSetup(mode, receivedBlock());

    positionCheck(m_nCellPos, m_nCharPos);
    if (m_nCharPos < 1 || m_nCharPos > cTestChars.size())
        return false;
    const QByteArray block = textToBytes(cTestChars.mid(m_nCharPos - 1, 1));
    if (sendAndWait(mode, Protocol::kCharacterTrigger, Protocol::kCharacterTicks, block) == SendEnd::Reply)
        return DataSetup(mode, receivedBlock());
    // No reply, or a wait given up unjudged (Stop, a new baud rate, a Start):
    // the next exchange takes the next character either way.
    advancePositions(m_nCellPos, m_nCharPos);
    positionCheck(m_nCellPos, m_nCharPos);
    return false;
}

void RunEngine::judge(ExchangeMode mode, ExchangeOutcome outcome)
{
    // The one place where an exchange's verdict reaches the counters and its
    // record. A time-out is judged when the wait ends, not when the timer
    // fires, so an exchange is counted once, on the loop it ran on.
    const ExchangeTally tally = tallyOf(mode, outcome);
    if (tally.passCounter)
        m_nPassCount = checkedAdd(m_nPassCount, 1);
    if (tally.errorCounter)
        m_nErrorCount = checkedAdd(m_nErrorCount, 1);
    if (m_current)
        m_current->outcome = outcome;
}

bool RunEngine::DataSend(std::int32_t Trigger, std::int32_t Delay, const QByteArray &cData)
{
    return sendAndWait(exchangeMode(), Trigger, Delay, cData) == SendEnd::Reply;
}

RunEngine::SendEnd RunEngine::sendAndWait(ExchangeMode mode, std::int32_t Trigger, std::int32_t Delay,
                                          const QByteArray &cData)
{
    if (!m_bLoopSet)
        return SendEnd::Refused;
    m_StopIt = false;
    m_CommsOK = false;
    if (mode != ExchangeMode::SingleCharacter) {
        m_view.showTransmitString(bytesToText(cData));
    } else {
        positionCheck(m_nCellPos, m_nCharPos);
        m_view.showTransmitCell(m_nCellPos, bytesToText(cData));
    }
    if (Trigger == 0)
        m_CommsOK = true;
    m_TestCom->setTriggerLength(quint16(Trigger));
    SendEnd end = SendEnd::NotSent;
    if (cData.size() <= m_TestCom->OutBuffFree()) {
        if (m_current) {
            m_current->sent = cData;
            m_current->bytesSent = cData.size();
            m_current->sentAtNs = monotonicNs();
        }
        // At low rates the wire needs longer than the ticks asked for.
        const bool timed = m_setup.pumpPanelShown();
        const std::int32_t span =
            wireSpanTicks(Delay, timed ? answerWireCharacters(cData.size(), Trigger) : echoWireCharacters(cData.size()),
                          m_TestCom->Baud(), m_TestCom->Parity() == TParity::pEven);
        end = timed ? timedSend(span, cData) : loopBackSend(span, cData);
    }
    // After the wait m_current is this exchange's record again: one started
    // inside the wait kept its own. A reply is judged by its comparison (or
    // the pump's decode); every other end is judged here.
    switch (end) {
    case SendEnd::Reply:
    case SendEnd::Refused:
        break;
    case SendEnd::NoReply:
        judge(mode, noteMissingReply(Trigger));
        break;
    case SendEnd::Abandoned:
        judge(mode, ExchangeOutcome::Abandoned);
        break;
    case SendEnd::NotSent:
        judge(mode, ExchangeOutcome::NotSent);
        break;
    }
    return end;
}

ExchangeOutcome RunEngine::noteMissingReply(std::int32_t Trigger)
{
    // A reply cut short by the time-out is still the time-out's one error,
    // and the receive record and displays stay as they were; the exchange's
    // record keeps the bytes that did arrive.
    const int partial = m_TestCom->Open() ? m_TestCom->InBuffUsed() : 0;
    if (partial <= 0 || partial >= Trigger || !m_current)
        return ExchangeOutcome::TimeOut;
    const QByteArray arrived = m_TestCom->GetBlock(partial);
    m_current->received = arrived.left(int(m_aReceiveData.size()));
    m_current->bytesReceived = arrived.size();
    return ExchangeOutcome::ShortReply;
}

RunEngine::SendEnd RunEngine::loopBackSend(std::int32_t Delay, const QByteArray &cData)
{
    m_TestCom->FlushInAndOutBuffers();
    m_cTxData = cData;
    m_TestCom->PutString(cData);
    const quint16 armed = m_TESTHandle;
    m_TestCom->SetTimerTrigger(armed, Delay, true);
    return awaitReply({armed, m_TestCom->timerTriggerSerial(armed), std::nullopt});
}

RunEngine::SendEnd RunEngine::awaitReply(const ReplyWait &wait)
{
    // Dispatch events until the reply, the time-out (the timer trigger, or
    // the bound where there is one) or the wait's end without a verdict: the
    // run stopped, the program ending, the device gone, or the trigger
    // removed or replaced (a new baud rate, a Start). A replaced trigger
    // leaves the exchange without a verdict, since from then on the flags
    // may be another exchange's, started inside this wait; a wait with a
    // bound still lasts until its bound, so the timed send says "Data Not
    // Received" when the operator expects it.
    const quint32 start = m_ticks->now();
    bool triggerGone = false;
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    const auto wakeIn = [&wake](std::int64_t ms) { wake.start(int(std::min<std::int64_t>(ms, 60000))); };
    if (wait.boundMs)
        wakeIn(*wait.boundMs + 1);
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (m_ending || !testRunning() || !m_TestCom->Open())
            return SendEnd::Abandoned;
        if (!triggerGone && armedTriggerGone(wait.armed, wait.serial)) {
            if (!wait.boundMs)
                return SendEnd::Abandoned;
            triggerGone = true;
        }
        if (!triggerGone && m_CommsOK)
            return SendEnd::Reply;
        if (!triggerGone && m_StopIt)
            return SendEnd::NoReply;
        if (!wait.boundMs)
            continue;
        const quint32 elapsed = ticksElapsed(start, m_ticks->now());
        if (elapsed > *wait.boundMs) {
            if (triggerGone)
                return SendEnd::Abandoned;
            // Judged now: the trigger firing later must not end another wait.
            if (m_TestCom->timerTriggerActive(wait.armed))
                m_TestCom->SetTimerTrigger(wait.armed, 0, false);
            return SendEnd::NoReply;
        }
        if (!wake.isActive())
            wakeIn(*wait.boundMs - elapsed + 1);
    }
}

bool RunEngine::armedTriggerGone(quint16 handle, quint64 serial) const
{
    return m_TESTHandle != handle || m_TestCom->timerTriggerSerial(handle) != serial;
}

bool RunEngine::DataSetup(const QByteArray &cBlock) { return DataSetup(exchangeMode(), cBlock); }

bool RunEngine::DataSetup(ExchangeMode mode, const QByteArray &cBlock)
{
    if (mode != ExchangeMode::SingleCharacter) {
        m_view.clearReceiveString();
        bool passed = true;
        try {
            for (int i = 0; i < Protocol::kStringLength; ++i) {
                if (i < cBlock.size())
                    m_view.appendReceiveString(bytesToText(cBlock.mid(i, 1)));
                if (i >= cBlock.size() || i >= m_cTxData.size() || m_cTxData.at(i) != cBlock.at(i))
                    passed = false;
            }
        } catch (...) {
            passed = false;
        }
        m_view.finishReceiveString();
        if (passed) {
            judge(mode, ExchangeOutcome::Pass);
            return true;
        }
        judge(mode, cBlock.size() < Protocol::kStringLength ? ExchangeOutcome::ShortReply : ExchangeOutcome::Mismatch);
        return false;
    }

    positionCheck(m_nCellPos, m_nCharPos);
    // An empty block on either side is no match: there is nothing to compare.
    if (!cBlock.isEmpty() && !m_cTxData.isEmpty() && cBlock.at(0) == m_cTxData.at(0)) {
        m_view.showReceiveCell(m_nCellPos, bytesToText(cBlock.left(1)));
        judge(mode, ExchangeOutcome::Pass);
        advancePositions(m_nCellPos, m_nCharPos);
        return true;
    }
    judge(mode, ExchangeOutcome::Mismatch);
    advancePositions(m_nCellPos, m_nCharPos);
    positionCheck(m_nCellPos, m_nCharPos);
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
    // The reply ends the span: a pause before the next send (a loop switch, a
    // slow repaint) is no missing reply.
    if (m_TestCom->timerTriggerActive(m_TESTHandle))
        m_TestCom->SetTimerTrigger(m_TESTHandle, 0, false);
    if (m_current && !m_current->repliedAtNs) {
        m_current->repliedAtNs = monotonicNs();
        m_current->bytesReceived = Count;
        m_current->received = receivedBlock();
    }
}

void RunEngine::TestComTriggerTimer(quint16)
{
    // Ends the wait; the exchange's judging counts the time-out.
    m_StopIt = true;
}

void RunEngine::TestComDeviceLost(const QString &reason)
{
    // Told once, typed; the run goes back to the stopped state, as Stop
    // leaves it, so the operator starts again once the device is back.
    m_idle->remove();
    const TestPortLoss loss{m_setup.testPortName(), testPortDevice(), reason};
    if (testRunning()) {
        stopRun(RunEnd::PortLost);
        Q_EMIT testPortLost(loss);
    }
    m_ui.presentTestPortLoss(loss);
}

QByteArray RunEngine::receivedBlock() const
{
    const auto *bytes = reinterpret_cast<const char *>(m_aReceiveData.data());
    return QByteArray(bytes, qstrnlen(bytes, m_aReceiveData.size()));
}
