// Loop selection in the run: on Start, on a change of the loop box and every
// few seconds. When a selection runs and which way makes it is the loop
// policy's (run/looppolicy.h); here the run takes note of the loop it tests.

#include "run/runengine.h"

#include "run/looppolicy.h"
#include "run/operatorui.h"
#include "run/runsetup.h"
#include "run/runview.h"
#include "run/savedsetupkeys.h"

void RunEngine::SetLoop(std::int32_t nLoop)
{
    // Whatever goes wrong while switching ends in the same message box and
    // switches loop switching off; the test exchange then pauses, since
    // bLoopSet stays false.
    // The loop under test until now ends here: every exchange on it has
    // been judged, since no switch runs inside an exchange's wait.
    closeOpenLoop();
    const LoopPolicy::Selection selection = m_loopPolicy->select(nLoop);
    m_loopSwitched = selection.switched;
    if (selection.failure) {
        m_bLoopSet = false;
        loopSwitchFailed(*selection.failure);
        return;
    }
    m_selectedLoop = nLoop;
    m_bLoopSet = true;
    if (testRunning())
        m_openLoop = std::make_pair(nLoop, m_loopSwitched);
    Q_EMIT loopSelected(nLoop, m_loopSwitched);
}

void RunEngine::loopSwitchFailed(const LoopSelectionFailure &failure)
{
    m_ui.presentLoopSelectionFailure(failure);
    log(QStringLiteral("*** LPT Port ") + failure.lptPort + QStringLiteral(" Not Active ***"));
    m_view.showLoopSwitchingOff();
    Q_EMIT loopSelectionFailed(failure);
}

void RunEngine::changeAutoSwitching()
{
    m_loopPolicy->autoSwitchChanged(testRunning());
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
