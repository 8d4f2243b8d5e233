/*
 * Runs the switch countdown on a QTimer that also belongs to a QObject parent.
 */
#include "run/switchtimer.h"

#include "run/protocol.h"

#include <QTimer>

QtSwitchTimer::QtSwitchTimer(QObject *parent) : m_timer(new QTimer(parent))
{
    m_timer->setObjectName(QStringLiteral("tmr2"));
    m_timer->setInterval(Protocol::kDefaultSwitchIntervalMs);
}

// If the parent has already deleted the timer, the QPointer is null and this does nothing.
QtSwitchTimer::~QtSwitchTimer() { delete m_timer.data(); }

void QtSwitchTimer::setInterval(int ms) { m_timer->setInterval(ms); }

void QtSwitchTimer::start() { m_timer->start(); }

void QtSwitchTimer::stop() { m_timer->stop(); }

bool QtSwitchTimer::isActive() const { return m_timer->isActive(); }
