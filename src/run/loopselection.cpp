// Loop selection in the run: on Start, on a change of the loop box and every
// few seconds; the way it is made (parallel port, loop COM port, none) is
// chosen from the setup at each selection.

#include "run/runengine.h"

#include "core/conversions.h"
#include "core/errors.h"
#include "core/millisec.h"
#include "loop/comloopselector.h"
#include "loop/noloopselector.h"
#include "loop/parallelloopselector.h"
#include "ports/loopserialport.h"
#include "run/operatorui.h"
#include "run/protocol.h"
#include "run/runsetup.h"
#include "run/runview.h"
#include "run/savedsetupkeys.h"

#include <QTimer>

void RunEngine::SetLoop(std::int32_t nLoop)
{
    // Whatever goes wrong while switching ends in the same message box and
    // switches loop switching off; the test exchange then pauses, since
    // bLoopSet stays false.
    // The loop under test until now ends here: every exchange on it has
    // been judged, since no switch runs inside an exchange's wait.
    closeOpenLoop();
    m_loopSelector = chooseLoopSelector();
    try {
        m_loopSwitched = m_loopSelector->switches();
        m_bLoopSet = !m_loopSwitched;
        m_loopSelector->select(nLoop);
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

std::unique_ptr<LoopSelector> RunEngine::chooseLoopSelector()
{
    auto logLine = [this](const QString &line) { log(line); };
    if (!m_setup.loopSwitching())
        return std::make_unique<NoLoopSelector>(logLine);
    if (m_setup.comSwitching())
        return std::make_unique<ComLoopSelector>(*m_LoopPort, m_setup.lptPort().text(), m_nMillDelay, *m_ticks, logLine,
                                                 [this] {
                                                     m_switchCount = checkedAdd(m_switchCount, 1);
                                                     m_view.showSwitchCount(m_switchCount);
                                                 });
    // "1" is the first standard parallel port, any other text the second.
    const std::int32_t standardBase =
        m_setup.lptPort().text() == QStringLiteral("1") ? Protocol::kFirstParallelBase : Protocol::kSecondParallelBase;
    return std::make_unique<ParallelLoopSelector>(*m_portOutput, m_setup.overrideAddress(), standardBase, logLine);
}

QString RunEngine::loopSelectionRole() const { return m_loopSelector ? m_loopSelector->role() : QString(); }

QString RunEngine::loopSelectionDevice() const { return m_loopSelector ? m_loopSelector->device() : QString(); }

void RunEngine::loopSwitchFailed(std::int32_t loop, const QString &reason)
{
    const QString p = m_setup.lptPort().text();
    const LoopSelectionFailure failure{loop, loopSelectionDevice(), reason, p};
    m_ui.presentLoopSelectionFailure(failure);
    log(QStringLiteral("*** LPT Port ") + p + QStringLiteral(" Not Active ***"));
    m_view.showLoopSwitchingOff();
    Q_EMIT loopSelectionFailed(failure);
}

void RunEngine::tmr2Timer()
{
    m_tmr2->stop();
    std::int32_t n = checkedAdd(m_setup.loop().value(), 1);
    if (n > 8)
        n = 1;
    m_view.showLoopStep(n);
    selectLoop(n);
}

void RunEngine::changeAutoSwitching()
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

void RunEngine::changeLoop()
{
    if (testRunning()) {
        const SetupNumber loop = m_setup.loop();
        Q_EMIT setupChanged(QStringLiteral("Loop"), loop.text());
        selectLoop(loop.value());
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
