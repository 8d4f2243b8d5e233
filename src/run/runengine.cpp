/*
 * Builds the parts of a test run, routes their events into the engine and shuts them down again.
 * The events of the test port and of both timers enter through guarded(), which turns an exception
 * into an error report and a signal instead of letting it escape into Qt's event loop. The loop
 * policy reaches back into the engine through the hooks it gets in the constructor. Changes of the
 * run's state pass through setRunState(), so the view hears of each one once.
 */
#include "run/runengine.h"

#include "core/errors.h"
#include "core/millisec.h"
#include "ports/apdexceptions.h"
#include "ports/comportmap.h"
#include "ports/loopserialport.h"
#include "ports/systemportoutput.h"
#include "ports/testserialport.h"
#include "run/idledriver.h"
#include "run/looppolicy.h"
#include "run/operatorui.h"
#include "run/protocol.h"
#include "run/runsetup.h"
#include "run/runview.h"
#include "run/switchtimer.h"
#include "settings/tinireg.h"

#include <QTimer>

// The initialisers run in the order the members are declared, m_programDir before m_portOutput.
// The default port output therefore reads the member, as the parameter has already been moved
// from.
RunEngine::RunEngine(RunSetup &setup, RunView &view, OperatorUi &ui, QString programDir,
                     std::unique_ptr<PortOutput> portOutput, std::unique_ptr<TickSource> ticks, QObject *parent)
      : QObject(parent), m_setup(setup), m_view(view), m_ui(ui), m_programDir(std::move(programDir)),
        m_ticks(ticks ? std::move(ticks) : std::make_unique<SystemTickSource>()),
        m_portOutput(portOutput ? std::move(portOutput) : std::make_unique<SystemPortOutput>(ComPortMap(m_programDir))),
        m_idle(std::make_unique<IdleDriver>())
{
    m_TestCom = new TestSerialPort(ComPortMap(m_programDir), this);
    m_TestCom->setObjectName(QStringLiteral("TestCom"));
    m_tmr1 = new QTimer(this);
    m_tmr1->setObjectName(QStringLiteral("tmr1"));
    m_tmr1->setInterval(Protocol::kHeartbeatMs);
    auto loopPort = std::make_unique<LoopSerialPort>(ComPortMap(m_programDir));
    loopPort->setObjectName(QStringLiteral("LoopPort"));
    auto switchTimer = std::make_unique<QtSwitchTimer>(this);
    // Connected while the local pointer still owns the timer. The lambda looks up m_loopPolicy
    // only when the timer fires, so the policy may be created further down.
    connect(&switchTimer->timer(), &QTimer::timeout, this,
            [this] { guarded([this] { m_loopPolicy->switchTimerFired(); }); });
    LoopPolicy::Hooks hooks;
    hooks.exchangeInFlight = [this] { return exchangeInFlight(); };
    hooks.selectNow = [this](std::int32_t n) { SetLoop(n); };
    hooks.running = [this] { return testRunning(); };
    hooks.stop = [this] { stop(); };
    hooks.diagnostic = [this](const QString &line) { m_ui.diagnostic(QStringLiteral("vodrik2: ") + line); };
    // The tick source and the port output stay owned by the engine. They are declared before
    // m_loopPolicy and so are destroyed after it.
    m_loopPolicy = std::make_unique<LoopPolicy>(std::move(hooks), m_setup, m_view, *m_ticks, *m_portOutput,
                                                std::move(loopPort), std::move(switchTimer));
    m_RegistrySetup = new TIniReg(this);
    m_RegistrySetup->setObjectName(QStringLiteral("RegistrySetup"));
    m_RegistrySetup->setIsIni(true);
    wireEvents();
}

// QObject deletes the children only after the engine's own members are gone, so a late signal
// would find a handler working on destroyed members.
RunEngine::~RunEngine()
{
    m_ending = true;
    m_idle->remove();
    // The ports' and timers' signals must not reach a handler of an engine
    // that is being taken apart.
    for (QObject *child : children())
        disconnect(child, nullptr, this, nullptr);
}

void RunEngine::wireEvents()
{
    // Serves signals whose handler takes no argument; those that carry one are connected one by
    // one below. The inner lambda copies the handler pointer, as the connection outlives this
    // helper.
    const auto on = [this](auto *sender, auto signal, void (RunEngine::*handler)()) {
        connect(sender, signal, this, [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
    };
    on(m_tmr1, &QTimer::timeout, &RunEngine::tmr1Timer);
    connect(m_TestCom, &TestSerialPort::OnTriggerAvail, this,
            [this](quint16 count) { guarded([this, count] { TestComTriggerAvail(count); }); });
    connect(m_TestCom, &TestSerialPort::OnTriggerTimer, this,
            [this](quint16 handle) { guarded([this, handle] { TestComTriggerTimer(handle); }); });
    connect(m_TestCom, &TestSerialPort::deviceLost, this,
            [this](const QString &reason) { guarded([this, reason] { TestComDeviceLost(reason); }); });
    connect(m_TestCom, &TestSerialPort::diagnostic, this,
            [this](const QString &line) { m_ui.diagnostic(QStringLiteral("vodrik2: ") + line); });
    // Started last, when its timeout already has a receiver.
    m_tmr1->start();
}

// The first matching clause wins, so the specific types must stand before Exception and
// std::exception. A baud text that is no number, raised as EConvertError, is thus reported as
// Setup and not as Other.
void RunEngine::guarded(const std::function<void()> &handler)
{
    try {
        handler();
    } catch (const EAbort &) {
        // Silent by design.
    } catch (const EConvertError &e) {
        reportFailure({OperationFailure::Kind::Setup, e.message()});
    } catch (const EIntOverflow &e) {
        reportFailure({OperationFailure::Kind::Setup, e.message()});
    } catch (const EAPDException &e) {
        reportFailure({OperationFailure::Kind::Port, e.message()});
    } catch (const EDeviceError &e) {
        reportFailure({OperationFailure::Kind::Port, e.message()});
    } catch (const Exception &e) {
        reportFailure({OperationFailure::Kind::Other, e.message()});
    } catch (const std::exception &e) {
        // what() gives plain bytes, read here in the system's local encoding.
        reportFailure({OperationFailure::Kind::Other, QString::fromLocal8Bit(e.what())});
    } catch (...) {
        reportFailure({OperationFailure::Kind::Other, QStringLiteral("Unknown error")});
    }
}

// The operator is told first, so a receiver of operationFailed can rely on the report having been
// shown.
void RunEngine::reportFailure(const OperationFailure &failure)
{
    m_ui.reportError(failure.reason);
    Q_EMIT operationFailed(failure);
}

void RunEngine::setRunState(RunState state)
{
    // Start while running (the pump panel's "Test") locks what is locked.
    if (m_state == state)
        return;
    // Stored before the view is told, so a view that asks back during the call already reads the
    // new state.
    m_state = state;
    m_view.showRunState(state);
}

void RunEngine::log(const QString &line) { m_view.log(line); }

// The order matters: the heartbeat, the loop policy and the idle step are halted before the port
// closes, so none of them starts work on a closed port. The front end is asked last, when the
// state already reads Ended.
void RunEngine::endProgram(int exitCode)
{
    m_ending = true;
    m_tmr1->stop();
    m_loopPolicy->end();
    m_idle->remove();
    m_TestCom->setOpen(false);
    setRunState(RunState::Ended);
    m_ui.endProgram(exitCode);
}

// "ttyUSB0" becomes "/dev/ttyUSB0", a path that starts with a slash stays as it is, and an empty
// one stays empty, so callers can still tell that no device is known.
QString RunEngine::testPortDevice() const
{
    // The serial port library names the device "ttyUSB0".
    QString path = m_TestCom->devicePath();
    if (!path.isEmpty() && !path.startsWith(u'/'))
        path.prepend(QStringLiteral("/dev/"));
    return path;
}

RunSnapshot RunEngine::snapshot() const
{
    RunSnapshot s;
    s.state = m_state;
    s.passes = m_nPassCount;
    s.errors = m_nErrorCount;
    s.sent = m_cTxData;
    s.received = receivedBlock();
    s.cell = m_nCellPos;
    s.character = m_nCharPos;
    s.exchangeInFlight = exchangeInFlight();
    s.loop = m_selectedLoop;
    s.switched = m_loopSwitched;
    s.loopSet = m_bLoopSet;
    // The switch count and the selection's device and role are kept by the loop policy, not by the
    // engine.
    s.switchCount = m_loopPolicy->switchCount();
    // The pump panel holds it; a text that is no number reads as 0 here, as
    // a snapshot raises nothing.
    s.sweepBaud = m_setup.pumpBaud().valueOrZero();
    s.testPortDevice = testPortDevice();
    s.testPortRate = m_TestCom->lineRate();
    s.loopSelectionDevice = m_loopPolicy->selectionDevice();
    s.loopSelectionRole = m_loopPolicy->selectionRole();
    return s;
}
