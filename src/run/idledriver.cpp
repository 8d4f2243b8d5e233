#include "run/idledriver.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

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
