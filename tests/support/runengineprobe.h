#pragma once
// Puts an engine into a state the test needs without running the steps that
// lead there (a loop counted as set, a run going on), for tests of one rule;
// and reaches the engine's own components, which no front end is given.

#include "run/runengine.h"

struct RunEngineProbe {
    static TestSerialPort *testCom(const RunEngine &e) { return e.m_TestCom; }
    static LoopSerialPort *loopPort(const RunEngine &e) { return e.m_LoopPort; }
    static QTimer *tmr1(const RunEngine &e) { return e.m_tmr1; }
    static QTimer *tmr2(const RunEngine &e) { return e.m_tmr2; }
    static TIniReg *registrySetup(const RunEngine &e) { return e.m_RegistrySetup; }
    static IdleDriver &idleDriver(const RunEngine &e) { return *e.m_idle; }
    static void setLoopSet(RunEngine &e, bool on) { e.m_bLoopSet = on; }
    static void setRunning(RunEngine &e, bool on) { e.m_state = on ? RunState::Running : RunState::Stopped; }
    static void setStopIt(RunEngine &e, bool on) { e.m_StopIt = on; }
    static void setMillDelay(RunEngine &e, std::int32_t ms) { e.m_nMillDelay = ms; }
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
    static void tmr2Timer(RunEngine &e) { e.tmr2Timer(); }
    static bool exchangeInFlight(const RunEngine &e) { return e.exchangeInFlight(); }
};
