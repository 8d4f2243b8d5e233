// Run control: Start, Stop, Close, the test port's configuration, the idle
// step and the heartbeat, the display-mode switch and the setup boxes.

#include "run/runengine.h"

#include "run/protocol.h"
#include "core/conversions.h"
#include "core/errors.h"
#include "loop/intervalrule.h"
#include "ports/apdexceptions.h"
#include "ports/testserialport.h"
#include "run/idledriver.h"
#include "run/looppolicy.h"
#include "run/operatorui.h"
#include "run/runsetup.h"
#include "run/savedsetupkeys.h"
#include "run/runview.h"

#include <QTimer>

void RunEngine::create()
{
    m_nCellPos = 0;
    m_nCharPos = 0;
    m_bLoopSet = false;
    readLoopWait();
    m_loopPolicy->setSwitchInterval(Protocol::kDefaultSwitchIntervalMs);
    m_sweep.restart();
    readOverrideAddress();
}

void RunEngine::start()
{
    // A run stopped inside a wait that has not come back yet is told ended
    // before the new one starts.
    if (m_pendingEnd) {
        const RunEnd how = *m_pendingEnd;
        m_pendingEnd.reset();
        closeOpenLoop();
        Q_EMIT runEnded(how);
    }
    m_loopPolicy->forgetQueued();
    // The front end locks the setup for the running state.
    setRunState(RunState::Running);
    m_bLoopActive = true;
    Q_EMIT runStarting();
    CommsSet();

    m_idle->install([this] { guarded([this] { AppIdle(); }); });

    m_loopPolicy->setSwitchInterval(tmr2IntervalFor(m_setup.switchInterval()));
    if (m_setup.autoSwitch() && m_setup.comSwitching())
        m_view.showSwitchCounters();
    SetLoop(m_setup.loop().value());
    m_bPortReleased = false;

    log(QStringLiteral("Saving Current Config "));
    SaveRegistry();
    log(QStringLiteral("Current Config Saved "));
}

void RunEngine::releaseTestPort()
{
    if (!m_bPortReleased) {
        try {
            if (m_TestCom->Open()) {
                m_TestCom->FlushInBuffer();
                m_TestCom->FlushOutBuffer();
                m_TestCom->RemoveAllTriggers();
            }
        } catch (...) {
            // Releasing never fails Stop or Close.
        }
    }
    m_bPortReleased = true;
}

void RunEngine::stop() { stopRun(RunEnd::Stopped); }

void RunEngine::stopRun(RunEnd how)
{
    m_loopPolicy->runStopped();
    m_idle->remove();
    releaseTestPort();
    m_bLoopActive = false;
    const bool wasRunning = testRunning();
    setRunState(RunState::Stopped);
    if (wasRunning)
        endRun(how);
}

void RunEngine::endRun(RunEnd how)
{
    if (m_exchangesInFlight > 0) {
        // The exchange in flight is given up when its wait comes back; the
        // loop's figures are final only then.
        if (!m_pendingEnd)
            m_pendingEnd = how;
        return;
    }
    closeOpenLoop();
    Q_EMIT runEnded(how);
}

void RunEngine::closeOpenLoop()
{
    if (!m_openLoop)
        return;
    const auto [loop, switched] = *m_openLoop;
    m_openLoop.reset();
    Q_EMIT loopEnded(loop, switched);
}

void RunEngine::selectLoop(std::int32_t n) { m_loopPolicy->selectLoop(n); }

void RunEngine::stopAfterExchange() { m_loopPolicy->stopAfterExchange(); }

void RunEngine::afterExchange()
{
    if (m_exchangesInFlight > 0)
        return; // an exchange inside the wait of another: the outer one ends later
    if (m_pendingEnd) {
        const RunEnd how = *m_pendingEnd;
        m_pendingEnd.reset();
        closeOpenLoop();
        Q_EMIT runEnded(how);
    }
}

void RunEngine::close()
{
    // From here on the program ends: the window's close must not run Close a
    // second time, and a wait this ran inside gives up without another step.
    m_ending = true;
    m_loopPolicy->forgetQueued();
    m_pendingEnd.reset();
    if (testRunning()) {
        closeOpenLoop();
        Q_EMIT runEnded(RunEnd::Closed);
    }
    m_idle->remove();
    releaseTestPort();
    // Ends the loop policy as well: no queued switch runs, the loop port closes.
    endProgram(0);
}

void RunEngine::closeTestPort()
{
    if (testRunning())
        return;
    releaseTestPort();
    m_TestCom->setOpen(false);
}

void RunEngine::CommsSet()
{
    if (m_TestCom->Open()) {
        m_TestCom->FlushInBuffer();
        m_TestCom->FlushOutBuffer();
        m_TestCom->RemoveAllTriggers();
    }
    m_TESTHandle = 0;
    const SetupNumber baud = m_setup.baud();
    const SetupNumber com = m_setup.comPort();
    m_TestCom->setBaud(baud.value());
    m_TestCom->setDataBits(8);
    m_TestCom->setParity(m_setup.pumpPanelShown() ? TParity::pEven : TParity::pNone);
    m_TestCom->setStopBits(1);
    m_TestCom->setComNumber(com.value());
    log(QStringLiteral("Using Com Port ") + com.text());
    log(QStringLiteral("Baud Set To ") + baud.text());

    m_bLoopActive = false;
    try {
        if (!m_TestCom->Open())
            m_TestCom->setOpen(true);
        m_TESTHandle = m_TestCom->AddTimerTrigger();
        m_lineCountersAvailable = m_TestCom->lineCounters().available;
    } catch (const EOpenComm &e) {
        // Without its test port the run is over; the front end decides what
        // follows (the window ends the program without a message box). A
        // device lost during the run that is not back when the sweep sets
        // the port up again ends the same way: its loss was told already.
        if (testRunning()) {
            closeOpenLoop();
            Q_EMIT runEnded(RunEnd::OpenFailed);
        }
        setRunState(RunState::Stopped);
        m_idle->remove();
        Q_EMIT testPortOpenFailed({e.kind(), com.text(), e.device(), e.reason()});
        throw EAbort();
    }
    m_bLoopActive = true;
}

void RunEngine::AppIdle()
{
    if (!m_bLoopActive || !m_bLoopSet)
        return;
    m_bLoopActive = false;
    try {
        DataRequest();
        if (m_ending)
            return; // Close inside the exchange: nothing more runs
        if (m_setup.pumpPanelShown())
            sweepStep();
        m_bLoopActive = true;
        showCounters();
    } catch (...) {
        m_loopPolicy->runQueued();
        throw;
    }
    // What was asked for during the exchange runs where the next idle step
    // would begin: the counters show the exchange first, and the sweep's
    // lines come before the switch's.
    m_loopPolicy->runQueued();
}

void RunEngine::showCounters()
{
    if (m_nPassCount == m_shownPasses && m_nErrorCount == m_shownErrors)
        return;
    m_shownPasses = m_nPassCount;
    m_shownErrors = m_nErrorCount;
    m_view.showCounters(m_nErrorCount, m_nPassCount);
    // A changed counter brings the next step at once, as its repaint would;
    // an unchanged one leaves the thread asleep.
    m_idle->wake();
}

void RunEngine::tmr1Timer()
{
    if (m_ending)
        return;
    m_idle->handleMessage();
}

void RunEngine::switchDisplayMode()
{
    const bool running = testRunning();
    if (running)
        m_tmr1->stop();
    m_view.showDisplayMode(m_setup.stringMode());
    if (running)
        m_tmr1->start();
    m_loopPolicy->restartSwitchTimer();
    if (testRunning()) {
        Q_EMIT setupChanged(QStringLiteral("SendString"), savedSwitch(m_setup.stringMode()));
        SaveRegistry();
    }
}

void RunEngine::changeBaudRate()
{
    const bool running = testRunning();
    if (running)
        m_tmr1->stop();
    if (running) {
        if (m_TestCom->Open()) {
            m_TestCom->FlushInBuffer();
            m_TestCom->FlushOutBuffer();
            m_TestCom->RemoveAllTriggers();
        }
        CommsSet();
        m_tmr1->start();
    }
    if (testRunning()) {
        Q_EMIT setupChanged(QStringLiteral("Baud"), m_setup.baud().text());
        SaveRegistry();
    }
}
