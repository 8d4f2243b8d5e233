#include "app/clickarea.h"

#include <QMouseEvent>

void ClickArea::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
    Q_EMIT doubleClicked();
}

void MouseUpCheckBox::mouseReleaseEvent(QMouseEvent *event)
{
    QCheckBox::mouseReleaseEvent(event);
    if (rect().contains(event->position().toPoint()))
        Q_EMIT mouseReleased();
}
