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

void TTestForm::img1DblClick()
{
    if (pumpPanelShown()) {
        pnlGTest->hide();
        return;
    }
    pnlGTest->show();
    pnlGTest->move(183, 162);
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
    const std::int32_t pump = StrToInt(edtPmp->text());
    // Numbers outside 0 to 255 have no byte of their own in the code page.
    const QByteArray request = textToBytes(QString(QChar(char16_t(pump))));
    if (DataSend(2, 20, request)) {
        const QString reply = bytesToText(receivedBlock());
        log(QStringLiteral("Data Received > ") + reply);
        log(reply);
        const std::int32_t status = aReceiveData[1];
        log(pumpStateWord(checkedSub(status, StrToInt(edtPmp->text()))));
        decoded = true;
    }
    Millisec(200);
    return decoded;
}

bool TTestForm::timedSend(std::int32_t Delay, const QByteArray &cData)
{
    log(QStringLiteral("Port Send"));
    TestCom->FlushInBuffer();
    TestCom->PutString(cData);
    TestCom->SetTimerTrigger(TESTHandle, Delay, false);
    TestCom->SetTimerTrigger(TESTHandle, Delay, true);
    const quint32 start = SystemTickSource().now();
    const std::int64_t bound = timedSendBoundMs(Delay);
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (CommsOK || StopIt || !bTestRunning || m_ending)
            break;
        if (ticksElapsed(start, SystemTickSource().now()) > bound)
            break;
    }
    if (CommsOK)
        return true;
    log(QStringLiteral("Data Not Received"));
    return false;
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
    cmbBAUD->repaint();
    edt2->repaint();
    CommsSet();
}
