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
    // The test port takes the pump panel's rate, as the operator sees it.
    m_view.showBaud(m_setup.pumpBaud().text());
    start();
}

bool RunEngine::pumpRequest()
{
    bool decoded = false;
    const SetupNumber pump = m_setup.pumpNumber();
    log(QStringLiteral("Sending Request > ") + pump.text());
    const QByteArray request = pumpRequestByte(pump.value());
    const SendEnd end = sendAndWait(ExchangeMode::PumpPoll, Protocol::kPumpTrigger, Protocol::kPumpTicks, request);
    if (m_ending)
        return false;
    if (end == SendEnd::Reply) {
        const QString reply = bytesToText(receivedBlock());
        log(QStringLiteral("Data Received > ") + reply);
        log(reply);
        // Read again: a number typed in during the wait is the one decoded.
        const std::int32_t status = m_aReceiveData[1];
        log(pumpStateWord(checkedSub(status, m_setup.pumpNumber().value())));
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
    // The test port is set up at the rate the front end now shows for both.
    if (const auto next = m_sweep.afterPoll(m_setup)) {
        m_view.showSweepBaud(*next);
        CommsSet();
    }
}
