#pragma once
// The test run without a window. How a Start becomes exchanges:
//
//   start() -> CommsSet opens TestCom -> SetLoop selects the loop
//   -> each time the event queue runs empty the IdleDriver calls AppIdle
//   -> DataRequest -> DataSend writes and dispatches events until the port's
//      TestComTriggerAvail (reply) or TestComTriggerTimer (time-out) ends it
//   -> DataSetup compares and counts -> AppIdle shows the counters, whose
//      change wakes the thread for the next step.
//
// The setup is read live and typed through RunSetup (the window's controls,
// or the batch options); what the operator sees, and what the run changes in
// the setup, goes out through RunView; message
// boxes, error reports and the end of the program through OperatorUi. The
// operations live in the file of their subsystem: run/runcontrol.cpp,
// run/exchange.cpp, run/pumppoll.cpp, run/loopselection.cpp (SetLoop; when
// and how a loop is selected is the loop policy's, run/looppolicy.h),
// run/savedsettings.cpp.

#include "run/exchangerecord.h"
#include "run/pumpsweep.h"
#include "run/runend.h"
#include "run/runoutcomes.h"
#include "run/runsnapshot.h"
#include "run/runstate.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QTimer;
class IdleDriver;
class LineRate;
class LoopPolicy;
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

    // What the front ends ask of the run, by intent. The window's handlers
    // are one-line delegates to these; batch mode calls them directly.
    //
    // The window was created: positions, loop flag, the loop wait and the
    // override address from the settings.
    void create();
    // Start a run (over a running one, as the pump panel's "Test" may).
    void start();
    // Start a run at the pump panel's baud rate.
    void startPumpPoll();
    // Stop the run; the exchange in flight is given up unjudged.
    void stop();
    // Stop, once the exchange in flight (if any) has been judged and the
    // switches asked for before have run: a run that has reached its target.
    void stopAfterExchange();
    // End the program: release the test port and go.
    void close();
    // Outside a run: close the test port, which Stop leaves open, so another
    // program may open it.
    void closeTestPort();
    // Select loop n now, or, while an exchange waits, once the idle step
    // that ran it has shown its verdict: an exchange runs on one loop from
    // its send to its verdict. Requests made during one wait run in order,
    // each once, also when the run was stopped in that wait.
    void selectLoop(std::int32_t n);
    // The operator chose another loop in the setup: selected during a run.
    void changeLoop();
    // The operator chose another baud rate: the port is set up again during
    // a run.
    void changeBaudRate();
    // The operator switched the display mode ("Send String").
    void switchDisplayMode();
    // The operator set automatic switching on or off.
    void changeAutoSwitching();
    // Restore the setup saved at the last Start.
    void restoreSavedSetup();

    // The run as it stands, in one read.
    RunSnapshot snapshot() const;

    // Runs a handler; whatever it raises becomes the default error report.
    void guarded(const std::function<void()> &handler);
    // The one way out: releases the ports and asks the platform to end.
    void endProgram(int exitCode);
    bool ending() const { return m_ending; }

    // The engine's components are its own; tests reach them through
    // RunEngineProbe.

Q_SIGNALS:
    // One finished exchange, once.
    void exchangeFinished(const ExchangeRecord &record);
    // Start, before the test port opens (an open that fails still ends the run).
    void runStarting();
    void runEnded(RunEnd how);
    // A loop selection that went through; switched is false when no port selected it.
    void loopSelected(std::int32_t loop, bool switched);
    // The loop selected last is no longer under test (another selection
    // begins, or the run ends), and every exchange that ran on it has been
    // judged and reported: its figures are final.
    void loopEnded(std::int32_t loop, bool switched);
    // The test port would not open: the run (if one was going) has ended; the
    // front end decides whether the program ends and how.
    void testPortOpenFailed(const TestPortOpenFailure &failure);
    // A loop selection failed: the operator has seen the message box, loop
    // switching is off, and no exchange runs until a loop is set again.
    void loopSelectionFailed(const LoopSelectionFailure &failure);
    // The test port's device went away during the run; the run has ended
    // (the stopped state) and the operator has been told, once.
    void testPortLost(const TestPortLoss &loss);
    // A handler or the idle step raised an error, shown as the default error
    // report; the idle step does not resume after it.
    void operationFailed(const OperationFailure &failure);
    // The operator changed a setup box during a run, named by its saved-setup
    // key ("Baud", "SendString", "Loop", "AutoLoop") with its saved value.
    void setupChanged(const QString &field, const QString &value);

private:
    bool testRunning() const { return m_state == RunState::Running; }
    // The received block: the receive record's bytes before its first zero.
    QByteArray receivedBlock() const;
    // The test port's device as opened ("/dev/ttyUSB0"; empty before the
    // first opening).
    QString testPortDevice() const;

    // The run's own operations, under their long-standing names; tests of
    // one rule each reach them through RunEngineProbe.
    void CommsSet();
    bool DataRequest();
    bool DataSend(std::int32_t Trigger, std::int32_t Delay, const QByteArray &cData);
    bool DataSetup(const QByteArray &cBlock);
    void SetLoop(std::int32_t nLoop);
    void SaveRegistry();
    // The events the engine's own timers and ports raise.
    void AppIdle();
    void tmr1Timer();
    void TestComTriggerAvail(quint16 Count);
    void TestComTriggerTimer(quint16 TriggerHandle);
    // The test port's device went away (a pulled adapter).
    void TestComDeviceLost(const QString &reason);
    // An exchange has begun and not yet been judged (its record not yet out).
    bool exchangeInFlight() const { return m_exchangesInFlight > 0; }

    void setRunState(RunState state);
    void reportFailure(const OperationFailure &failure);
    // Stop, and the run's end told as how.
    void stopRun(RunEnd how);
    void log(const QString &line);
    void wireEvents();
    void showCounters();
    // How the wait of a send ended: a reply, its time running out (or the
    // device gone), or the wait given up uncounted (its timer trigger was
    // removed or replaced under it, the run was stopped, the program ends);
    // or no wait at all: the output queue had no room for the block.
    // Refused: the loop was not set, nothing was sent or changed.
    enum class SendEnd { Reply, NoReply, Abandoned, NotSent, Refused };
    // The one wait for a reply; its end conditions besides the reply, the
    // timer trigger and the run's end: a bound in ms (the timed send) or none.
    struct ReplyWait {
        quint16 armed = 0;
        quint64 serial = 0;
        std::optional<std::int64_t> boundMs;
    };

    // How an exchange goes, chosen when it starts and kept to its end.
    ExchangeMode exchangeMode() const;
    SendEnd sendAndWait(ExchangeMode mode, std::int32_t Trigger, std::int32_t Delay, const QByteArray &cData);
    bool exchange();
    // After an exchange (judged, thrown or abandoned): the run's end, if it
    // waited for the exchange.
    void afterExchange();
    void judge(ExchangeMode mode, ExchangeOutcome outcome);
    ExchangeOutcome noteMissingReply(std::int32_t Trigger);
    SendEnd awaitReply(const ReplyWait &wait);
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
    void loopSwitchFailed(const LoopSelectionFailure &failure);
    // The run's end, told once no exchange is in flight.
    void endRun(RunEnd how);
    void closeOpenLoop();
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
    QTimer *m_tmr1 = nullptr;
    TIniReg *m_RegistrySetup = nullptr;

    RunState m_state = RunState::Ready;
    std::array<std::uint8_t, 128> m_aReceiveData{};
    QByteArray m_cTxData;
    bool m_StopIt = false;
    bool m_CommsOK = false;
    bool m_bLoopActive = false;
    bool m_bLoopSet = false;
    quint16 m_TESTHandle = 0;
    PumpSweep m_sweep;
    bool m_bPortReleased = true;
    std::int32_t m_nPassCount = 0;
    std::int32_t m_nErrorCount = 0;
    std::int32_t m_nCellPos = 0;
    std::int32_t m_nCharPos = 0;
    bool m_ending = false;

    // What the counters showed last: an unchanged display needs no wake-up.
    std::int32_t m_shownPasses = -1;
    std::int32_t m_shownErrors = -1;
    // The record of the exchange under way (the innermost, when one runs
    // inside the wait of another), and the loop the last selection set.
    ExchangeRecord *m_current = nullptr;
    std::int32_t m_selectedLoop = 0;
    bool m_loopSwitched = false;
    // The automatic switch, the selections that wait for an exchange, and
    // the ways of selecting with the loop port.
    std::unique_ptr<LoopPolicy> m_loopPolicy;
    int m_exchangesInFlight = 0;
    std::optional<RunEnd> m_pendingEnd;
    // The loop under test since its selection, until loopEnded.
    std::optional<std::pair<std::int32_t, bool>> m_openLoop;
    // The test port's driver counts line errors: checked once per open, so a
    // port without counters (a pseudo-terminal) costs the exchange nothing.
    bool m_lineCountersAvailable = false;
};
