#include "run/idledriver.h"

#include <QAbstractEventDispatcher>

IdleDriver::IdleDriver(QObject *parent) : QObject(parent)
{
    // A due timer makes the thread's next wait return at once without a
    // wake-up through the dispatcher's pipe, which a posted event costs (a
    // write and a read); nothing is connected: being dispatched is the point,
    // the event loop turns and then runs the next idle step before it sleeps.
    m_wakeTimer.setSingleShot(true);
    m_wakeTimer.setInterval(0);
    if (auto *dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &IdleDriver::runIdleStep);
}

void IdleDriver::install(std::function<void()> handler) { m_handler = std::move(handler); }

void IdleDriver::remove() { m_handler = nullptr; }

void IdleDriver::handleMessage()
{
    // Qt dispatches whatever is ready in one go rather than one event per
    // call; the events keep their order, and the step still runs only once
    // nothing is waiting, which is all the operator can tell.
    auto *dispatcher = QAbstractEventDispatcher::instance();
    if (dispatcher && dispatcher->processEvents(QEventLoop::AllEvents))
        return;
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
    m_woken = false;
    struct StepEnd {
        bool &inStep;
        ~StepEnd() { inStep = false; }
    } stepEnd{m_inStep};
    handler();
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
