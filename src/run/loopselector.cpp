// The loop selector: selects the loop under test through the parallel port or
// the loop COM port, on Start, on a change of the loop box and every few
// seconds.

#include "run/runengine.h"

#include "run/protocol.h"
#include "core/conversions.h"
#include "core/errors.h"
#include "loop/hextostring.h"
#include "core/millisec.h"
#include "ports/loopserialport.h"
#include "ports/portoutput.h"
#include "run/operatorui.h"
#include "run/runsetup.h"
#include "run/savedsetupkeys.h"
#include "run/runview.h"

#include <QTimer>

void RunEngine::SetLoop(std::int32_t nLoop)
{
    // Whatever goes wrong while switching ends in the same message box and
    // switches loop switching off; the test exchange then pauses, since
    // bLoopSet stays false.
    // The loop under test until now ends here: every exchange on it has
    // been judged, since no switch runs inside an exchange's wait.
    closeOpenLoop();
    try {
        if (!m_setup.loopSwitching()) {
            log(QStringLiteral("*** LPT/COM Not Active - Loop Not Set ***"));
            m_bLoopSet = true;
            m_loopSwitched = false;
        } else {
            m_bLoopSet = false;
            m_loopSwitched = true;
            if (m_setup.comSwitching())
                comSwitch(nLoop);
            else
                parallelSwitch(nLoop);
        }
        noteSwitchDevice();
        m_selectedLoop = nLoop;
        Millisec(Protocol::kLoopSelectPauseMs, *m_ticks);
        // start() would restart a running countdown; an enabled timer keeps it.
        if (m_setup.autoSwitch() && !m_tmr2->isActive())
            m_tmr2->start();
        m_bLoopSet = true;
        if (testRunning())
            m_openLoop = std::make_pair(nLoop, m_loopSwitched);
        Q_EMIT loopSelected(nLoop, m_loopSwitched);
    } catch (const Exception &e) {
        loopSwitchFailed(nLoop, e.message());
    } catch (const std::exception &e) {
        loopSwitchFailed(nLoop, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        loopSwitchFailed(nLoop, QStringLiteral("unknown error"));
    }
}

void RunEngine::comSwitch(std::int32_t n)
{
    const QString number = QString::number(n);
    log(QStringLiteral("Preparing to set Loop Port to ") + number);
    const std::int32_t p = StrToInt(m_setup.lptPortText());
    if (p != m_LoopPort->Port()) {
        if (m_LoopPort->Open())
            m_LoopPort->setOpen(false);
        m_LoopPort->setPort(p);
    }
    if (!m_LoopPort->Open())
        m_LoopPort->setOpen(true);
    const QString frame = HexToString(QStringLiteral("02") + QStringLiteral("3") + number + QStringLiteral("03"));
    log(QStringLiteral("Setting Loop Port to ") + number);
    m_LoopPort->SendStr(frame);
    log(QStringLiteral("......... "));
    Millisec(m_nMillDelay, *m_ticks);
    log(QStringLiteral("Com") + m_setup.lptPortText() + QStringLiteral(" Loop Port Set to ") + number);
    m_setup.setSwitchCountText(QString::number(checkedAdd(StrToInt(m_setup.switchCountText()), 1)));
    m_view.repaintSwitchCount();
    m_LoopPort->setOpen(false);
    log(QStringLiteral("Clear and close Loop Port"));
}

void RunEngine::parallelSwitch(std::int32_t n)
{
    std::int32_t base = 0;
    if (!m_setup.overrideAddressText().isEmpty())
        base = HexTextToInt(m_setup.overrideAddressText());
    else
        base =
            m_setup.lptPortText() == QStringLiteral("1") ? Protocol::kFirstParallelBase : Protocol::kSecondParallelBase;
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

void RunEngine::noteSwitchDevice()
{
    // The device that really carried the writes: ppdev or the I/O-port
    // device behind the parallel port, the loop port's device behind its COM
    // number; none when no port selects the loop.
    if (!m_setup.loopSwitching()) {
        m_switchRole.clear();
        m_switchDevice.clear();
    } else if (m_setup.comSwitching()) {
        m_switchRole = QStringLiteral("loop port");
        m_switchDevice = QStringLiteral("COM%1 %2").arg(m_LoopPort->Port()).arg(m_LoopPort->device()).trimmed();
    } else {
        m_switchRole = QStringLiteral("port output");
        m_switchDevice = m_portOutput->device();
    }
}

void RunEngine::loopSwitchFailed(std::int32_t loop, const QString &reason)
{
    noteSwitchDevice();
    // The operator sees the fixed message; the system's reason goes to the
    // diagnostic line (standard error), where it leads to the fix.
    m_ui.diagnostic(QStringLiteral("vodrik2: loop switching failed: ") + reason);
    const QString p = m_setup.lptPortText();
    m_ui.showMessage(QStringLiteral("Selected LPT Port ") + p + QStringLiteral(" Not Available") + QChar(0x0D) +
                     QStringLiteral("AUTO Switching LPT Port ") + p + QStringLiteral(" use off"));
    log(QStringLiteral("*** LPT Port ") + p + QStringLiteral(" Not Active ***"));
    m_setup.setLoopSwitching(false);
    Q_EMIT loopSelectionFailed({loop, m_switchDevice, reason});
}

void RunEngine::tmr2Timer()
{
    m_tmr2->stop();
    std::int32_t n = checkedAdd(StrToInt(m_setup.loopText()), 1);
    if (n > 8)
        n = 1;
    m_setup.setLoopText(QString::number(n));
    selectLoop(n);
}

void RunEngine::applyAutoSwitch()
{
    if (m_setup.autoSwitch() && testRunning() && !m_tmr2->isActive())
        m_tmr2->start();
    if (!m_setup.autoSwitch())
        m_tmr2->stop();
    if (testRunning()) {
        Q_EMIT setupChanged(QStringLiteral("AutoLoop"), savedSwitch(m_setup.autoSwitch()));
        SaveRegistry();
    }
}

void RunEngine::selectLoopInBox()
{
    if (m_setup.loopText().isEmpty())
        m_setup.setLoopText(QStringLiteral("1"));
    if (testRunning()) {
        Q_EMIT setupChanged(QStringLiteral("Loop"), m_setup.loopText());
        selectLoop(StrToInt(m_setup.loopText()));
    }
}

void RunEngine::LoopPortDataAvailable()
{
    // The unit's replies on the loop port are not evaluated.
    m_LoopPort->ReceiveStr();
}

void RunEngine::LoopPortDeviceLost(const QString &reason)
{
    // The port is only open during a switch (or after a failed one); the next
    // switch reports through its own failure handling, so this only leaves a
    // diagnostic line for whoever looks into it.
    m_ui.diagnostic(QStringLiteral("vodrik2: loop port lost: ") + reason);
}
