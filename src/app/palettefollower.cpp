/*
 * Filters the application's events and runs the callback only for the application object's own
 * palette change, not for other receivers of that event.
 */
#include "app/palettefollower.h"

#include <QCoreApplication>
#include <QEvent>

PaletteFollower::PaletteFollower(QObject *owner, std::function<void()> changed)
      : QObject(owner), m_changed(std::move(changed))
{
    QCoreApplication::instance()->installEventFilter(this);
}

bool PaletteFollower::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ApplicationPaletteChange && watched == QCoreApplication::instance())
        m_changed();
    return false;
}
