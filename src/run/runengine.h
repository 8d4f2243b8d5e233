#pragma once
// The test run without a window. How a Start becomes exchanges:
//
//   btnStartClick -> CommsSet opens TestCom -> SetLoop selects the loop
//   -> each time the event queue runs empty the IdleDriver calls AppIdle
//   -> DataRequest -> DataSend writes and dispatches events until the port's
//      TestComTriggerAvail (reply) or TestComTriggerTimer (time-out) ends it
//   -> DataSetup compares and counts -> AppIdle shows the counters, whose
//      change wakes the thread for the next step.
//
// The setup is read live through RunSetup (the window's controls, or the
// batch options); what the operator sees goes out through RunView; message
// boxes, error reports and the end of the program through OperatorUi. The
// operations live in the file of their subsystem: run/runcontrol.cpp,
// run/exchange.cpp, run/pumppoll.cpp, loop/loopselector.cpp,
// settings/savedsettings.cpp.

#include "run/exchangerecord.h"
#include "run/runend.h"
#include "run/runstate.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class QTimer;
class IdleDriver;
class LoopSerialPort;
class OperatorUi;
class PortOutput;
class RunSetup;
class RunView;
class TestSerialPort;
class TickSource;
class TIniReg;

class RunEngine : public QObject {
    Q_OBJECT
public:
    // programDir: the program's directory with its trailing separator; the
    // settings file and the COM-number mapping live there. portOutput and
    // ticks default to the machine's own.
    RunEngine(RunSetup &setup, RunView &view, OperatorUi &ui, QString programDir,
              std::unique_ptr<PortOutput> portOutput = nullptr, std::unique_ptr<TickSource> ticks = nullptr,
              QObject *parent = nullptr);
    ~RunEngine() override;

    // Run control
    void FormCreate();
    void btnStartClick();
    void btnStopClick();
    void BitBtn1Click();
    void CommsSet();
    void AppIdle();
    void tmr1Timer();
    void StrClick();
    void cmbBAUDChange();
    void cmbCOMMSChange();
    void cmbLPTPORTChange();
    // Loop-back exchange
    bool DataRequest();
    bool DataSend(std::int32_t Trigger, std::int32_t Delay, const QByteArray &cData);
    bool DataSetup(const QByteArray &cBlock);
    void TestComTriggerAvail(quint16 Count);
    void TestComTriggerTimer(quint16 TriggerHandle);
    // The test port's device went away during the run (a pulled adapter).
    void TestComDeviceLost(const QString &reason);
    // Pump poll
    void btn1Click();
    // Loop selector
    void SetLoop(std::int32_t nLoop);
    void tmr2Timer();
    void chkAutoSMouseUp();
    void cmbLOOPChange();
    void LoopPortDataAvailable();
    // A loop port left open by a failed switch lost its device.
    void LoopPortDeviceLost(const QString &reason);
    // Saved settings
    void SaveRegistry();
    void btnLastClick();

    // Runs a handler; whatever it raises becomes the default error report.
    void guarded(const std::function<void()> &handler);
    // The one way out: releases the ports and asks the platform to end.
    void endProgram(int exitCode);
    bool ending() const { return m_ending; }

    RunState runState() const { return m_state; }
    bool testRunning() const { return m_state == RunState::Running; }

    // Read-only views for the front ends, the statistics and the tests.
    std::int32_t nPassCount() const { return m_nPassCount; }
    std::int32_t nErrorCount() const { return m_nErrorCount; }
    std::int32_t nCellPos() const { return m_nCellPos; }
    std::int32_t nCharPos() const { return m_nCharPos; }
    std::int32_t nLoopCnt() const { return m_nLoopCnt; }
    std::int32_t nMillDelay() const { return m_nMillDelay; }
    bool bLoopSet() const { return m_bLoopSet; }
    bool bLoopActive() const { return m_bLoopActive; }
    bool StopIt() const { return m_StopIt; }
    bool CommsOK() const { return m_CommsOK; }
    quint16 TESTHandle() const { return m_TESTHandle; }
    bool bPortReleased() const { return m_bPortReleased; }
    const QByteArray &cTxData() const { return m_cTxData; }
    const std::array<std::uint8_t, 128> &aReceiveData() const { return m_aReceiveData; }
    // The received block: the receive record's bytes before its first zero.
    QByteArray receivedBlock() const;
    bool idleHandlerInstalled() const;
    const QString &programDir() const { return m_programDir; }

    // The components, for the front ends' wiring and the tests.
    TestSerialPort *TestCom() const { return m_TestCom; }
    LoopSerialPort *LoopPort() const { return m_LoopPort; }
    QTimer *tmr1() const { return m_tmr1; }
    QTimer *tmr2() const { return m_tmr2; }
    TIniReg *RegistrySetup() const { return m_RegistrySetup; }
    IdleDriver &idleDriver() const { return *m_idle; }

Q_SIGNALS:
    // One finished exchange, once.
    void exchangeFinished(const ExchangeRecord &record);
    // Start, before the test port opens (an open that fails still ends the run).
    void runStarting();
    void runEnded(RunEnd how);
    // A loop selection that went through; switched is false when no port selected it.
    void loopSelected(std::int32_t loop, bool switched);
    // The operator changed a setup box during a run: "baud", "string mode",
    // "loop", "automatic switching", with the box's new text.
    void setupChanged(const QString &field, const QString &value);

private:
    void setRunState(RunState state);
    void log(const QString &line);
    void wireEvents();
    void showCounters();
    // How the wait of a send ended: a reply, its time running out (or the
    // device gone), or the wait given up uncounted (its timer trigger was
    // removed or replaced under it, the run was stopped, the program ends);
    // or no wait at all: the output queue had no room for the block.
    enum class SendEnd { Reply, NoReply, Abandoned, NotSent };

    // How an exchange goes, chosen when it starts and kept to its end.
    ExchangeMode exchangeMode() const;
    SendEnd sendAndWait(ExchangeMode mode, std::int32_t Trigger, std::int32_t Delay, const QByteArray &cData);
    // The record's outcome as the send's end tells it; a reply leaves it to
    // the judging of what came back.
    static void noteSendEnd(ExchangeRecord &record, SendEnd end);
    SendEnd loopBackSend(std::int32_t Delay, const QByteArray &cData);
    SendEnd timedSend(std::int32_t Delay, const QByteArray &cData);
    bool DataSetup(ExchangeMode mode, const QByteArray &cBlock);
    bool armedTriggerGone(quint16 handle, quint64 serial) const;
    bool pumpRequest();
    void sweepStep();
    void releaseTestPort();
    void pointStoreAtSettings();
    void readLoopWait();
    void readOverrideAddress();
    void parallelSwitch(std::int32_t n);
    void comSwitch(std::int32_t n);
    void loopSwitchFailed(const QString &reason);
    class RecordScope;
    friend struct RunEngineProbe;

    RunSetup &m_setup;
    RunView &m_view;
    OperatorUi &m_ui;
    QString m_programDir;
    std::unique_ptr<TickSource> m_ticks;
    std::unique_ptr<PortOutput> m_portOutput;
    std::unique_ptr<IdleDriver> m_idle;

    TestSerialPort *m_TestCom = nullptr;
    LoopSerialPort *m_LoopPort = nullptr;
    QTimer *m_tmr1 = nullptr;
    QTimer *m_tmr2 = nullptr;
    TIniReg *m_RegistrySetup = nullptr;

    RunState m_state = RunState::Ready;
    std::array<std::uint8_t, 128> m_aReceiveData{};
    QByteArray m_cTxData;
    bool m_StopIt = false;
    bool m_CommsOK = false;
    bool m_bLoopActive = false;
    bool m_bLoopSet = false;
    quint16 m_TESTHandle = 0;
    std::int32_t m_nLoopCnt = 0;
    std::int32_t m_nMillDelay = 0;
    bool m_bPortReleased = true;
    std::int32_t m_nPassCount = 0;
    std::int32_t m_nErrorCount = 0;
    std::int32_t m_nCellPos = 0;
    std::int32_t m_nCharPos = 0;
    bool m_ending = false;
    // The test port's device went away during this run: a reopen that fails
    // is reported, not taken as a port that was never there.
    bool m_testDeviceLost = false;

    // What the counters showed last: an unchanged display needs no wake-up.
    std::int32_t m_shownPasses = -1;
    std::int32_t m_shownErrors = -1;
    // The record of the exchange under way (the innermost, when one runs
    // inside the wait of another), and the loop the last selection set.
    ExchangeRecord *m_current = nullptr;
    std::int32_t m_selectedLoop = 0;
    bool m_loopSwitched = false;
    // The test port's driver counts line errors: checked once per open, so a
    // port without counters (a pseudo-terminal) costs the exchange nothing.
    bool m_lineCountersAvailable = false;
};
