#include "run/looppolicy.h"

#include "core/conversions.h"
#include "core/errors.h"
#include "core/millisec.h"
#include "loop/comloopselector.h"
#include "loop/noloopselector.h"
#include "loop/parallelloopselector.h"
#include "ports/loopserialport.h"
#include "run/protocol.h"
#include "run/runsetup.h"
#include "run/runview.h"
#include "run/switchtimer.h"

#include <utility>

LoopPolicy::LoopPolicy(Hooks hooks, const RunSetup &setup, RunView &view, TickSource &ticks, PortOutput &output,
                       std::unique_ptr<LoopSerialPort> loopPort, std::unique_ptr<SwitchTimer> timer)
      : m_hooks(std::move(hooks)), m_setup(setup), m_view(view), m_ticks(ticks), m_timer(std::move(timer))
{
    const auto logLine = [this](const QString &line) { log(line); };
    m_none = std::make_unique<NoLoopSelector>(logLine);
    m_parallel = std::make_unique<ParallelLoopSelector>(output, QString(), Protocol::kFirstParallelBase, logLine);
    m_com = std::make_unique<ComLoopSelector>(std::move(loopPort), QString(), 0, ticks, logLine, [this] {
        m_switchCount = checkedAdd(m_switchCount, 1);
        m_view.showSwitchCount(m_switchCount);
    });
    LoopSerialPort *port = &m_com->port();
    QObject::connect(port, &LoopSerialPort::diagnostic, port,
                     [this](const QString &line) { m_hooks.diagnostic(line); });
    // The port is only open during a switch (or after a failed one); the next
    // switch reports through its own failure handling, so this only leaves a
    // diagnostic line for whoever looks into it.
    QObject::connect(port, &LoopSerialPort::deviceLost, port, [this](const QString &reason) {
        m_hooks.diagnostic(QStringLiteral("loop port lost: ") + reason);
    });
}

LoopPolicy::~LoopPolicy() = default;

void LoopPolicy::log(const QString &line) { m_view.log(line); }

void LoopPolicy::selectLoop(std::int32_t n)
{
    if (m_hooks.exchangeInFlight()) {
        m_queued.push_back({Queued::Kind::SelectLoop, n});
        return;
    }
    m_hooks.selectNow(n);
}

void LoopPolicy::stopAfterExchange()
{
    if (m_hooks.exchangeInFlight()) {
        m_queued.push_back({Queued::Kind::Stop, 0});
        return;
    }
    m_hooks.stop();
}

void LoopPolicy::runQueued()
{
    if (m_queued.empty() || m_hooks.exchangeInFlight())
        return;
    // Taken one at a time: a switch that fails shows its box, and the
    // commands behind it still run in order. A switch asked for before the
    // run ended runs all the same: the loop box already shows its loop.
    while (!m_queued.empty() && !m_ended) {
        const Queued command = m_queued.front();
        m_queued.erase(m_queued.begin());
        switch (command.kind) {
        case Queued::Kind::SelectLoop:
            m_hooks.selectNow(command.loop);
            break;
        case Queued::Kind::Stop:
            if (m_hooks.running())
                m_hooks.stop();
            break;
        case Queued::Kind::StopSwitchTimer:
            m_timer->stop();
            break;
        }
    }
    m_queued.clear();
}

void LoopPolicy::forgetQueued() { m_queued.clear(); }

LoopSelector &LoopPolicy::chooseSelector()
{
    LoopSelector *chosen = m_none.get();
    if (m_setup.loopSwitching()) {
        const QString portText = m_setup.lptPort().text();
        if (m_setup.comSwitching()) {
            m_com->reconfigure(portText, m_loopWaitMs);
            chosen = m_com.get();
        } else {
            // "1" is the first standard parallel port, any other text the second.
            const std::int32_t standardBase =
                portText == QStringLiteral("1") ? Protocol::kFirstParallelBase : Protocol::kSecondParallelBase;
            m_parallel->setAddresses(m_setup.overrideAddress(), standardBase);
            chosen = m_parallel.get();
        }
    }
    if (m_current && m_current != chosen)
        m_current->release();
    m_current = chosen;
    return *chosen;
}

LoopPolicy::Selection LoopPolicy::select(std::int32_t n)
{
    // Whatever goes wrong while switching ends in the same report; the
    // automatic switch is not enabled by a selection that failed.
    LoopSelector &selector = chooseSelector();
    Selection result;
    result.switched = selector.switches();
    const auto failed = [&](const QString &reason) {
        result.failure = LoopSelectionFailure{n, selector.device(), reason, m_setup.lptPort().text()};
    };
    try {
        selector.select(n);
        Millisec(Protocol::kLoopSelectPauseMs, m_ticks);
        // start() would restart a running countdown; an enabled timer keeps it.
        if (m_setup.autoSwitch() && !m_timer->isActive())
            m_timer->start();
    } catch (const Exception &e) {
        failed(e.message());
    } catch (const std::exception &e) {
        failed(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        failed(QStringLiteral("unknown error"));
    }
    return result;
}

void LoopPolicy::switchTimerFired()
{
    m_timer->stop();
    std::int32_t n = checkedAdd(m_setup.loop().value(), 1);
    if (n > 8)
        n = 1;
    m_view.showLoopStep(n);
    selectLoop(n);
}

void LoopPolicy::setSwitchInterval(int ms) { m_timer->setInterval(ms); }

void LoopPolicy::runStopped()
{
    if (!m_setup.autoSwitch())
        return;
    m_timer->stop();
    // A switch asked for before Stop still runs once the exchange in flight
    // is over, and its end enables the timer again: Stop's word on the timer
    // comes after it, as it came after the switch.
    if (!m_queued.empty())
        m_queued.push_back({Queued::Kind::StopSwitchTimer, 0});
}

void LoopPolicy::autoSwitchChanged(bool running)
{
    if (m_setup.autoSwitch() && running && !m_timer->isActive())
        m_timer->start();
    if (!m_setup.autoSwitch())
        m_timer->stop();
}

void LoopPolicy::restartSwitchTimer() { m_timer->start(); }

void LoopPolicy::end()
{
    m_ended = true;
    m_queued.clear();
    m_timer->stop();
    m_com->release();
}

QString LoopPolicy::selectionRole() const { return m_current ? m_current->role() : QString(); }

QString LoopPolicy::selectionDevice() const { return m_current ? m_current->device() : QString(); }

LoopSerialPort &LoopPolicy::loopPort() { return m_com->port(); }
