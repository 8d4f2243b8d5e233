#include "run/idledriver.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

IdleDriver::IdleDriver(int turnIntervalMs, QObject *parent) : QObject(parent), m_turnIntervalMs(turnIntervalMs)
{
    // A due timer makes the thread's next wait return at once without a
    // wake-up through the dispatcher's pipe, which a posted event costs (a
    // write and a read); nothing is connected: being dispatched is the point,
    // the thread then runs the next idle step before it sleeps.
    m_wakeTimer.setSingleShot(true);
    m_wakeTimer.setInterval(0);
    if (auto *dispatcher = QAbstractEventDispatcher::instance()) {
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &IdleDriver::runIdleStep);
        connect(dispatcher, &QAbstractEventDispatcher::awake, this, [this] { m_dispatched = true; });
    }
}

void IdleDriver::install(std::function<void()> handler) { m_handler = std::move(handler); }

void IdleDriver::remove() { m_handler = nullptr; }

void IdleDriver::handleMessage()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    runIdleStep();
}

void IdleDriver::runIdleStep()
{
    // A copy: the handler may remove itself (Stop inside an exchange).
    auto handler = m_handler;
    if (!handler)
        return;
    if (m_inStep) {
        // Called again from a wait inside the step: once, as always.
        handler();
        return;
    }
    m_inStep = true;
    struct StepEnd {
        bool &inStep;
        ~StepEnd() { inStep = false; }
    } stepEnd{m_inStep};
    m_sinceTurn.start();
    for (int step = 0; step < kStepsPerTurn && handler; ++step) {
        m_woken = false;
        m_dispatched = false;
        handler();
        if (!m_woken)
            return;
        if (!m_dispatched || m_sinceTurn.hasExpired(m_turnIntervalMs))
            break; // nothing looked at the event sources, or time to turn
        handler = m_handler;
    }
    if (m_woken && !m_wakeTimer.isActive())
        m_wakeTimer.start();
}

void IdleDriver::wake()
{
    if (m_inStep) {
        m_woken = true;
        return;
    }
    if (!m_wakeTimer.isActive())
        m_wakeTimer.start();
}
