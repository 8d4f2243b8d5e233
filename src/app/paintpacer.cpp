#include "app/paintpacer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QWidget>

#include <algorithm>

PaintPacer::PaintPacer(QWidget *window, int frameIntervalMs)
      : QObject(window), m_window(window), m_frameIntervalMs(frameIntervalMs)
{
    m_heldFrame.setSingleShot(true);
    connect(&m_heldFrame, &QTimer::timeout, this, &PaintPacer::paintHeldFrame);
    window->installEventFilter(this);
}

void PaintPacer::repaintNow(QWidget *widget) { repaintNow(widget, widget->rect()); }

void PaintPacer::repaintNow(QWidget *widget, const QRect &part)
{
    m_immediate = true;
    widget->repaint(part);
    m_immediate = false;
}

void PaintPacer::setTextInFrame(QLineEdit *edit, const QString &text)
{
    if (!m_window->isVisible()) {
        edit->setText(text);
        return;
    }
    const auto held =
        std::find_if(m_heldTexts.begin(), m_heldTexts.end(), [edit](const auto &h) { return h.first == edit; });
    if (held != m_heldTexts.end()) {
        held->second = text;
        return;
    }
    m_heldTexts.emplace_back(edit, text);
    // Brings the frame that applies it.
    edit->update();
}

void PaintPacer::dropHeldText(QLineEdit *edit)
{
    m_heldTexts.erase(
        std::remove_if(m_heldTexts.begin(), m_heldTexts.end(), [edit](const auto &h) { return h.first == edit; }),
        m_heldTexts.end());
}

void PaintPacer::applyHeldTexts()
{
    // setText may run code that holds a new text; take the list first.
    const auto held = std::exchange(m_heldTexts, {});
    for (const auto &[edit, text] : held)
        edit->setText(text);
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
    // Dirtied now, the edits are painted by this same frame.
    applyHeldTexts();
    return false;
}

void PaintPacer::paintHeldFrame()
{
    m_sinceFrame.invalidate();
    QCoreApplication::postEvent(m_window, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
}
