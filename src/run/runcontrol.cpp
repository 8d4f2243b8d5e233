// Run control: Start, Stop, Close, the test port's configuration, the idle
// step and the heartbeat, the display-mode switch and the setup boxes.

#include "run/runengine.h"

#include "run/protocol.h"
#include "core/conversions.h"
#include "core/errors.h"
#include "loop/intervalrule.h"
#include "ports/apdexceptions.h"
#include "ports/deviceadvice.h"
#include "ports/testserialport.h"
#include "run/idledriver.h"
#include "run/operatorui.h"
#include "run/runsetup.h"
#include "run/runview.h"

#include <QTimer>

void RunEngine::FormCreate()
{
    m_nCellPos = 0;
    m_nCharPos = 0;
    m_bLoopSet = false;
    readLoopWait();
    m_tmr2->setInterval(Protocol::kDefaultSwitchIntervalMs);
    m_nLoopCnt = 0;
    readOverrideAddress();
}

void RunEngine::btnStartClick()
{
    // The front end locks the setup for the running state.
    setRunState(RunState::Running);
    m_bLoopActive = true;
    m_testDeviceLost = false;
    Q_EMIT runStarting();
    CommsSet();

    m_idle->install([this] { guarded([this] { AppIdle(); }); });

    m_tmr2->setInterval(tmr2IntervalFor(m_setup.intervalText()));
    if (m_setup.autoSwitch() && m_setup.comSwitching())
        m_view.showSwitchCounters();
    SetLoop(StrToInt(m_setup.loopText()));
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

void RunEngine::btnStopClick()
{
    if (m_setup.autoSwitch())
        m_tmr2->stop();
    m_idle->remove();
    releaseTestPort();
    m_bLoopActive = false;
    const bool wasRunning = testRunning();
    setRunState(RunState::Stopped);
    if (wasRunning)
        Q_EMIT runEnded(RunEnd::Stopped);
}

void RunEngine::BitBtn1Click()
{
    // From here on the program ends: the window's close must not run Close a
    // second time, and a wait this ran inside gives up without another step.
    m_ending = true;
    if (testRunning())
        Q_EMIT runEnded(RunEnd::Closed);
    m_tmr2->stop();
    m_idle->remove();
    releaseTestPort();
    endProgram(0);
}

void RunEngine::CommsSet()
{
    if (m_TestCom->Open()) {
        m_TestCom->FlushInBuffer();
        m_TestCom->FlushOutBuffer();
        m_TestCom->RemoveAllTriggers();
    }
    m_TESTHandle = 0;
    m_TestCom->setBaud(StrToInt(m_setup.baudText()));
    m_TestCom->setDataBits(8);
    m_TestCom->setParity(m_setup.pumpPanelShown() ? TParity::pEven : TParity::pNone);
    m_TestCom->setStopBits(1);
    m_TestCom->setComNumber(StrToInt(m_setup.comPortText()));
    log(QStringLiteral("Using Com Port ") + m_setup.comPortText());
    log(QStringLiteral("Baud Set To ") + m_setup.baudText());

    m_bLoopActive = false;
    try {
        if (!m_TestCom->Open())
            m_TestCom->setOpen(true);
        m_TESTHandle = m_TestCom->AddTimerTrigger();
        m_lineCountersAvailable = m_TestCom->lineCounters().available;
    } catch (const EOpenComm &e) {
        // A device that went away during this run and is not back: reported
        // as its loss was, and the window keeps its counts.
        if (m_testDeviceLost)
            throw ECommError(
                QStringLiteral("Test port COM%1 (%2): %3").arg(m_setup.comPortText(), e.device(), e.reason()));
        // Without its test port the tool has nothing to do: it ends without a
        // message box, but says on standard error what it could not open.
        m_ui.diagnostic(QStringLiteral("vodrik2: cannot open test port COM%1 (%2): %3%4")
                            .arg(m_setup.comPortText(), e.device(), e.reason(), permissionAdvice(e.device())));
        if (testRunning())
            Q_EMIT runEnded(RunEnd::OpenFailed);
        endProgram(0);
        throw EAbort();
    }
    m_bLoopActive = true;
}

void RunEngine::AppIdle()
{
    if (!m_bLoopActive || !m_bLoopSet)
        return;
    m_bLoopActive = false;
    DataRequest();
    if (m_ending)
        return; // Close inside the exchange: nothing more runs
    if (m_setup.pumpPanelShown())
        sweepStep();
    m_bLoopActive = true;
    showCounters();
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

void RunEngine::StrClick()
{
    const bool running = testRunning();
    if (running)
        m_tmr1->stop();
    m_tmr2->stop();
    m_view.showDisplayMode(m_setup.stringMode());
    if (running)
        m_tmr1->start();
    m_tmr2->start();
    if (testRunning()) {
        Q_EMIT setupChanged(QStringLiteral("string mode"),
                            m_setup.stringMode() ? QStringLiteral("on") : QStringLiteral("off"));
        SaveRegistry();
    }
}

void RunEngine::cmbBAUDChange()
{
    const bool running = testRunning();
    if (running)
        m_tmr1->stop();
    if (m_setup.baudText().isEmpty())
        m_setup.setBaudText(QStringLiteral("9600"));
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
        Q_EMIT setupChanged(QStringLiteral("baud"), m_setup.baudText());
        SaveRegistry();
    }
}

void RunEngine::cmbCOMMSChange()
{
    if (m_setup.comPortText().isEmpty())
        m_setup.setComPortText(QStringLiteral("1"));
}

void RunEngine::cmbLPTPORTChange()
{
    if (m_setup.lptPortText().isEmpty())
        m_setup.setLptPortText(QStringLiteral("1"));
}
