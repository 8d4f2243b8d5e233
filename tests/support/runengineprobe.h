#pragma once
// Puts an engine into a state the test needs without running the steps that
// lead there (a loop counted as set, a run going on), for tests of one rule;
// and reaches the engine's own components, which no front end is given.

#include "run/idledriver.h"
#include "run/looppolicy.h"
#include "run/runengine.h"

#include <QTimer>

struct RunEngineProbe {
    static TestSerialPort *testCom(const RunEngine &e) { return e.m_TestCom; }
    static LoopSerialPort *loopPort(const RunEngine &e) { return &e.m_loopPolicy->loopPort(); }
    static QTimer *tmr1(const RunEngine &e) { return e.m_tmr1; }
    // The automatic switch's countdown, a QTimer the loop policy holds.
    static QTimer *tmr2(const RunEngine &e)
    {
        return e.findChild<QTimer *>(QStringLiteral("tmr2"), Qt::FindDirectChildrenOnly);
    }
    static TIniReg *registrySetup(const RunEngine &e) { return e.m_RegistrySetup; }
    static IdleDriver &idleDriver(const RunEngine &e) { return *e.m_idle; }
    // The run's flags and inner state, under the engine's own names.
    static std::int32_t nMillDelay(const RunEngine &e) { return e.m_loopPolicy->loopWait(); }
    static bool bLoopActive(const RunEngine &e) { return e.m_bLoopActive; }
    static bool StopIt(const RunEngine &e) { return e.m_StopIt; }
    static quint16 TESTHandle(const RunEngine &e) { return e.m_TESTHandle; }
    static bool bPortReleased(const RunEngine &e) { return e.m_bPortReleased; }
    static const std::array<std::uint8_t, 128> &aReceiveData(const RunEngine &e) { return e.m_aReceiveData; }
    static bool idleHandlerInstalled(const RunEngine &e) { return e.m_idle->installed(); }
    static void setLoopSet(RunEngine &e, bool on) { e.m_bLoopSet = on; }
    static void setRunning(RunEngine &e, bool on) { e.m_state = on ? RunState::Running : RunState::Stopped; }
    static void setStopIt(RunEngine &e, bool on) { e.m_StopIt = on; }
    static void setMillDelay(RunEngine &e, std::int32_t ms) { e.m_loopPolicy->setLoopWait(ms); }
    static void setTxData(RunEngine &e, const QByteArray &data) { e.m_cTxData = data; }
    static void fillReceiveRecord(RunEngine &e, std::uint8_t byte) { e.m_aReceiveData.fill(byte); }
    // The operations and events the front ends do not call, for the tests of
    // one rule each.
    static void CommsSet(RunEngine &e) { e.CommsSet(); }
    static bool DataRequest(RunEngine &e) { return e.DataRequest(); }
    static bool DataSend(RunEngine &e, std::int32_t trigger, std::int32_t delay, const QByteArray &data)
    {
        return e.DataSend(trigger, delay, data);
    }
    static bool DataSetup(RunEngine &e, const QByteArray &block) { return e.DataSetup(block); }
    static void SetLoop(RunEngine &e, std::int32_t loop) { e.SetLoop(loop); }
    static void tmr2Timer(RunEngine &e) { e.m_loopPolicy->switchTimerFired(); }
    static bool exchangeInFlight(const RunEngine &e) { return e.exchangeInFlight(); }
};
