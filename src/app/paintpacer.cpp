#include "app/paintpacer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

PaintPacer::PaintPacer(QWidget *window, int frameIntervalMs)
    : QObject(window), m_window(window), m_frameIntervalMs(frameIntervalMs)
{
    m_heldFrame.setSingleShot(true);
    connect(&m_heldFrame, &QTimer::timeout, this, &PaintPacer::paintHeldFrame);
    window->installEventFilter(this);
}

void PaintPacer::repaintNow(QWidget *widget)
{
    m_immediate = true;
    widget->repaint();
    m_immediate = false;
}

bool PaintPacer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window || event->type() != QEvent::UpdateRequest || m_immediate)
        return false;
    if (m_sinceFrame.isValid() && m_sinceFrame.elapsed() < m_frameIntervalMs) {
        // Qt keeps the dirty regions; the held frame paints them all.
        if (!m_heldFrame.isActive())
            m_heldFrame.start(int(m_frameIntervalMs - m_sinceFrame.elapsed()));
        return true;
    }
    m_sinceFrame.restart();
    return false;
}

void PaintPacer::paintHeldFrame()
{
    m_sinceFrame.invalidate();
    QCoreApplication::postEvent(m_window, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
}
