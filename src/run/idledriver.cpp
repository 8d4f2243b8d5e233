#include "run/idledriver.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>

namespace {
const QEvent::Type kWakeEvent = QEvent::Type(QEvent::registerEventType());
} // namespace

IdleDriver::IdleDriver(QObject *parent) : QObject(parent)
{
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
    if (m_wakePending)
        return;
    m_wakePending = true;
    QCoreApplication::postEvent(this, new QEvent(kWakeEvent));
}

bool IdleDriver::event(QEvent *event)
{
    if (event->type() != kWakeEvent)
        return QObject::event(event);
    // Nothing to do: being dispatched is the point, the thread then runs the
    // next idle step before it sleeps.
    m_wakePending = false;
    return true;
}
