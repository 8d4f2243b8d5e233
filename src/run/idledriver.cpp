#include "run/idledriver.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

IdleDriver::IdleDriver(QObject *parent) : QObject(parent)
{
    // A due timer makes the thread's next wait return at once without a
    // wake-up through the dispatcher's pipe, which a posted event costs (a
    // write and a read per exchange); nothing is connected: being dispatched
    // is the point, the thread then runs the next idle step before it sleeps.
    m_wakeTimer.setSingleShot(true);
    m_wakeTimer.setInterval(0);
    if (auto *dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &IdleDriver::runIdleStep);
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
    if (auto handler = m_handler)
        handler();
}

void IdleDriver::wake()
{
    if (!m_wakeTimer.isActive())
        m_wakeTimer.start();
}
