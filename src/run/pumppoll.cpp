// Pump poll: the pump request, the timed send and the baud sweep. (Showing
// and hiding the pump panel is the window's own business.)

#include "run/runengine.h"

#include "run/protocol.h"
#include "core/ansi.h"
#include "core/conversions.h"
#include "core/millisec.h"
#include "ports/testserialport.h"
#include "run/pumpstate.h"
#include "run/runsetup.h"
#include "run/runview.h"
#include "run/timedsendbound.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>

void RunEngine::startPumpPoll()
{
    m_setup.setBaudText(m_setup.pumpBaudText());
    start();
}

bool RunEngine::pumpRequest()
{
    bool decoded = false;
    log(QStringLiteral("Sending Request > ") + m_setup.pumpNumberText());
    const QByteArray request = pumpRequestByte(StrToInt(m_setup.pumpNumberText()));
    const SendEnd end = sendAndWait(ExchangeMode::PumpPoll, Protocol::kPumpTrigger, Protocol::kPumpTicks, request);
    if (m_ending)
        return false;
    if (end == SendEnd::Reply) {
        const QString reply = bytesToText(receivedBlock());
        log(QStringLiteral("Data Received > ") + reply);
        log(reply);
        // Read again: a number typed in during the wait is the one decoded.
        const std::int32_t status = m_aReceiveData[1];
        log(pumpStateWord(checkedSub(status, StrToInt(m_setup.pumpNumberText()))));
        decoded = true;
        // A decoded reply passes the exchange; the pass counter stands still.
        judge(ExchangeMode::PumpPoll, ExchangeOutcome::Pass);
    }
    Millisec(Protocol::kPumpPauseMs, *m_ticks);
    return decoded;
}

RunEngine::SendEnd RunEngine::timedSend(std::int32_t Delay, const QByteArray &cData)
{
    log(QStringLiteral("Port Send"));
    m_TestCom->FlushInBuffer();
    m_TestCom->PutString(cData);
    const quint16 armed = m_TESTHandle;
    m_TestCom->SetTimerTrigger(armed, Delay, false);
    m_TestCom->SetTimerTrigger(armed, Delay, true);
    const SendEnd end = awaitReply({armed, m_TestCom->timerTriggerSerial(armed), timedSendBoundMs(Delay)});
    // A program that is ending has nothing left to log.
    if (end != SendEnd::Reply && !m_ending)
        log(QStringLiteral("Data Not Received"));
    return end;
}

void RunEngine::sweepStep()
{
    m_nLoopCnt = checkedAdd(m_nLoopCnt, 1);
    if (m_nLoopCnt < StrToInt(m_setup.sweepLoopsText()))
        return;
    m_nLoopCnt = 0;
    const std::int32_t baud = StrToInt(m_setup.pumpBaudText());
    const std::int32_t step = StrToInt(m_setup.sweepStepText());
    m_setup.setPumpBaudText(QString::number(m_setup.sweepIncrease() ? checkedAdd(baud, step) : checkedSub(baud, step)));
    m_setup.setBaudText(m_setup.pumpBaudText());
    m_view.repaintSweepBaud();
    CommsSet();
}
