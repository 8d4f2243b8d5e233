// The loop selector: selects the loop under test through the parallel port or
// the loop COM port, on Start, on a change of the loop box and every few
// seconds.

#include "app/ttestform.h"

#include "app/operatorui.h"
#include "core/conversions.h"
#include "core/errors.h"
#include "loop/hextostring.h"
#include "loop/millisec.h"
#include "ports/loopserialport.h"
#include "ports/portoutput.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTimer>

void TTestForm::SetLoop(std::int32_t nLoop)
{
    // Whatever goes wrong while switching ends in the same message box and
    // switches loop switching off; the test exchange then pauses, since
    // bLoopSet stays false.
    try {
        if (!chkUseLpt->isChecked()) {
            log(QStringLiteral("*** LPT/COM Not Active - Loop Not Set ***"));
            bLoopSet = true;
        } else {
            bLoopSet = false;
            if (chkComm->isChecked())
                comSwitch(nLoop);
            else
                parallelSwitch(nLoop);
        }
        Millisec(200);
        // start() would restart a running countdown; an enabled timer keeps it.
        if (chkAutoS->isChecked() && !tmr2->isActive())
            tmr2->start();
        bLoopSet = true;
    } catch (const Exception &e) {
        loopSwitchFailed(e.message());
    } catch (const std::exception &e) {
        loopSwitchFailed(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        loopSwitchFailed(QStringLiteral("unknown error"));
    }
}

void TTestForm::comSwitch(std::int32_t n)
{
    const QString number = QString::number(n);
    log(QStringLiteral("Preparing to set Loop Port to ") + number);
    const std::int32_t p = StrToInt(cmbLPTPORT->currentText());
    if (p != LoopPort->Port()) {
        if (LoopPort->Open())
            LoopPort->setOpen(false);
        LoopPort->setPort(p);
    }
    if (!LoopPort->Open())
        LoopPort->setOpen(true);
    const QString frame = HexToString(QStringLiteral("02") + QStringLiteral("3") + number + QStringLiteral("03"));
    log(QStringLiteral("Setting Loop Port to ") + number);
    LoopPort->SendStr(frame);
    log(QStringLiteral("......... "));
    Millisec(nMillDelay);
    log(QStringLiteral("Com") + cmbLPTPORT->currentText() + QStringLiteral(" Loop Port Set to ") + number);
    edtp->setText(QString::number(checkedAdd(StrToInt(edtp->text()), 1)));
    repaintNow(edtp);
    LoopPort->setOpen(false);
    log(QStringLiteral("Clear and close Loop Port"));
}

void TTestForm::parallelSwitch(std::int32_t n)
{
    std::int32_t base = 0;
    if (!edtPPort->text().isEmpty())
        base = HexTextToInt(edtPPort->text());
    else
        base = cmbLPTPORT->currentText() == QStringLiteral("1") ? 888 : 632;
    log(QStringLiteral("Setting Loop Port to ") + QString::number(n));
    const std::int32_t value = checkedSub(n, 1);
    const std::int32_t control = checkedAdd(base, 2);
    // A refused address must not leave the writes before it done: a negative
    // base would otherwise put 0 on a low port (a DMA register on a PC).
    checkIoPortAddress(base);
    checkIoPortAddress(control);
    m_portOutput->Out32(control, 0);
    m_portOutput->Out32(base, value);
    m_portOutput->Out32(control, 1);
    log(QStringLiteral("Loop Port Set to ") + QString::number(n));
}

void TTestForm::loopSwitchFailed(const QString &reason)
{
    // The operator sees the fixed message; the system's reason goes to the
    // diagnostic line (standard error), where it leads to the fix.
    m_ui.diagnostic(QStringLiteral("vodrik2: loop switching failed: ") + reason);
    const QString p = cmbLPTPORT->currentText();
    m_ui.showMessage(QStringLiteral("Selected LPT Port ") + p + QStringLiteral(" Not Available") + QChar(0x0D) +
                     QStringLiteral("AUTO Switching LPT Port ") + p + QStringLiteral(" use off"));
    log(QStringLiteral("*** LPT Port ") + p + QStringLiteral(" Not Active ***"));
    chkUseLpt->setChecked(false);
}

void TTestForm::tmr2Timer()
{
    tmr2->stop();
    std::int32_t n = checkedAdd(StrToInt(cmbLOOP->currentText()), 1);
    if (n > 8)
        n = 1;
    setLoopText(QString::number(n));
    SetLoop(n);
}

void TTestForm::chkAutoSMouseUp()
{
    if (chkAutoS->isChecked() && bTestRunning && !tmr2->isActive())
        tmr2->start();
    if (!chkAutoS->isChecked())
        tmr2->stop();
    if (bTestRunning)
        SaveRegistry();
}

void TTestForm::cmbLOOPChange()
{
    if (cmbLOOP->currentText().isEmpty())
        setLoopText(QStringLiteral("1"));
    if (bTestRunning)
        SetLoop(StrToInt(cmbLOOP->currentText()));
}

void TTestForm::LoopPortDataAvailable()
{
    // The unit's replies on the loop port are not evaluated.
    LoopPort->ReceiveStr();
}

void TTestForm::LoopPortDeviceLost(const QString &reason)
{
    // The port is only open during a switch (or after a failed one); the next
    // switch reports through its own failure handling, so this only leaves a
    // diagnostic line for whoever looks into it.
    m_ui.diagnostic(QStringLiteral("vodrik2: loop port lost: ") + reason);
}
