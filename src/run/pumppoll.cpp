// Pump poll: the hidden panel, the pump request, the timed send and the baud
// sweep.

#include "app/ttestform.h"

#include "core/ansi.h"
#include "core/conversions.h"
#include "loop/millisec.h"
#include "ports/testserialport.h"
#include "run/pumpstate.h"
#include "run/timedsendbound.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>

void TTestForm::img1DblClick()
{
    if (pumpPanelShown()) {
        pnlGTest->hide();
        return;
    }
    // Shown away from its design place, above the panels it overlaps.
    pnlGTest->move(183, 162);
    pnlGTest->show();
    pnlGTest->raise();
}

void TTestForm::btn1Click()
{
    cmbBAUD->setEditText(edt2->text());
    btnStartClick();
}

bool TTestForm::pumpRequest()
{
    bool decoded = false;
    log(QStringLiteral("Sending Request > ") + edtPmp->text());
    // A number with no byte of its own is refused before anything is sent.
    const QByteArray request = pumpRequestByte(StrToInt(edtPmp->text()));
    const SendEnd end = sendAndWait(ExchangeMode::PumpPoll, 2, 20, request);
    if (m_ending)
        return false;
    if (end == SendEnd::Reply) {
        const QString reply = bytesToText(receivedBlock());
        log(QStringLiteral("Data Received > ") + reply);
        log(reply);
        // Read again: a number typed in during the wait is the one decoded.
        const std::int32_t status = aReceiveData[1];
        log(pumpStateWord(checkedSub(status, StrToInt(edtPmp->text()))));
        decoded = true;
    }
    Millisec(200);
    return decoded;
}

TTestForm::SendEnd TTestForm::timedSend(std::int32_t Delay, const QByteArray &cData)
{
    log(QStringLiteral("Port Send"));
    TestCom->FlushInBuffer();
    TestCom->PutString(cData);
    const quint16 armed = TESTHandle;
    TestCom->SetTimerTrigger(armed, Delay, false);
    TestCom->SetTimerTrigger(armed, Delay, true);
    const quint64 serial = TestCom->timerTriggerSerial(armed);
    SystemTickSource ticks;
    const quint32 start = ticks.now();
    const std::int64_t bound = timedSendBoundMs(Delay);
    // The bound must end the wait even when no other event comes: a timer of
    // our own wakes the loop.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    const auto wakeIn = [&wake](std::int64_t ms) { wake.start(int(std::min<std::int64_t>(ms, 60000))); };
    wakeIn(bound + 1);
    SendEnd end = SendEnd::NoReply;
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // A program that is ending has nothing left to wait for or to log.
        if (m_ending)
            return SendEnd::Abandoned;
        // As on the loop-back way, a wait whose trigger went is over, and a
        // reply it sees now may be another exchange's.
        if (armedTriggerGone(armed, serial)) {
            end = SendEnd::Abandoned;
            break;
        }
        if (CommsOK) {
            end = SendEnd::Reply;
            break;
        }
        if (StopIt || !TestCom->Open())
            break;
        const quint32 elapsed = ticksElapsed(start, ticks.now());
        if (elapsed > bound)
            break;
        if (!wake.isActive())
            wakeIn(bound - elapsed + 1);
    }
    if (end != SendEnd::Reply)
        log(QStringLiteral("Data Not Received"));
    return end;
}

void TTestForm::sweepStep()
{
    nLoopCnt = checkedAdd(nLoopCnt, 1);
    if (nLoopCnt < StrToInt(edtLoop->text()))
        return;
    nLoopCnt = 0;
    const std::int32_t baud = StrToInt(edt2->text());
    const std::int32_t step = StrToInt(edt3->text());
    edt2->setText(QString::number(chkInc->isChecked() ? checkedAdd(baud, step) : checkedSub(baud, step)));
    cmbBAUD->setEditText(edt2->text());
    repaintNow(cmbBAUD);
    repaintNow(edt2);
    CommsSet();
}
