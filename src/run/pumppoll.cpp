// Pump poll: the pump request, the timed send and the baud sweep. (Showing
// and hiding the pump panel is the window's own business.)

#include "run/runengine.h"

#include "core/ansi.h"
#include "core/conversions.h"
#include "loop/millisec.h"
#include "ports/testserialport.h"
#include "run/pumpstate.h"
#include "run/runsetup.h"
#include "run/runview.h"
#include "run/timedsendbound.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>

void RunEngine::btn1Click()
{
    m_setup.setBaudText(m_setup.pumpBaudText());
    btnStartClick();
}

bool RunEngine::pumpRequest()
{
    bool decoded = false;
    log(QStringLiteral("Sending Request > ") + m_setup.pumpNumberText());
    const QByteArray request = pumpRequestByte(StrToInt(m_setup.pumpNumberText()));
    if (DataSend(2, 20, request)) {
        const QString reply = bytesToText(receivedBlock());
        log(QStringLiteral("Data Received > ") + reply);
        log(reply);
        // Read again: a number typed in during the wait is the one decoded.
        const std::int32_t status = m_aReceiveData[1];
        log(pumpStateWord(checkedSub(status, StrToInt(m_setup.pumpNumberText()))));
        decoded = true;
        if (m_current)
            m_current->outcome = ExchangeOutcome::Pass;
    } else if (m_current && m_current->outcome == ExchangeOutcome::Pass && m_current->sentAtNs != 0) {
        m_current->outcome = ExchangeOutcome::TimeOut;
    }
    Millisec(200, *m_ticks);
    return decoded;
}

bool RunEngine::timedSend(std::int32_t Delay, const QByteArray &cData)
{
    log(QStringLiteral("Port Send"));
    m_TestCom->FlushInBuffer();
    m_TestCom->PutString(cData);
    m_TestCom->SetTimerTrigger(m_TESTHandle, Delay, false);
    m_TestCom->SetTimerTrigger(m_TESTHandle, Delay, true);
    const quint32 start = m_ticks->now();
    const std::int64_t bound = timedSendBoundMs(Delay);
    // The bound must end the wait even when no other event comes (say, a Stop
    // inside the wait removed the trigger): a timer of our own wakes the loop.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    const auto wakeIn = [&wake](std::int64_t ms) { wake.start(int(std::min<std::int64_t>(ms, 60000))); };
    wakeIn(bound + 1);
    // A program that is ending has nothing left to wait for.
    while (!m_ending) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (m_CommsOK || m_StopIt)
            break;
        const quint32 elapsed = ticksElapsed(start, m_ticks->now());
        if (elapsed > bound)
            break;
        if (!wake.isActive())
            wakeIn(bound - elapsed + 1);
    }
    if (m_CommsOK)
        return true;
    log(QStringLiteral("Data Not Received"));
    return false;
}

void RunEngine::sweepStep()
{
    m_nLoopCnt = checkedAdd(m_nLoopCnt, 1);
    if (m_nLoopCnt < StrToInt(m_setup.sweepLoopsText()))
        return;
    m_nLoopCnt = 0;
    const std::int32_t baud = StrToInt(m_setup.pumpBaudText());
    const std::int32_t step = StrToInt(m_setup.sweepStepText());
    m_setup.setPumpBaudText(
        QString::number(m_setup.sweepIncrease() ? checkedAdd(baud, step) : checkedSub(baud, step)));
    m_setup.setBaudText(m_setup.pumpBaudText());
    m_view.repaintSweepBaud();
    CommsSet();
}
