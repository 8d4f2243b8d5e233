#include "app/paintpacer.h"

#include <QBackingStore>
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QLineEdit>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstring>

PaintPacer::PaintPacer(QWidget *window, int frameIntervalMs)
      : QObject(window), m_window(window), m_frameIntervalMs(frameIntervalMs)
{
    m_heldFrame.setSingleShot(true);
    connect(&m_heldFrame, &QTimer::timeout, this, &PaintPacer::paintHeldFrame);
    window->installEventFilter(this);
    m_nowNs = [] {
        return std::int64_t(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count());
    };
    // Painting held when no further step comes in its frame goes at the frame's end.
    m_presentTimer.setSingleShot(true);
    m_presentTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_presentTimer, &QTimer::timeout, this, &PaintPacer::presentPainted);
}

void PaintPacer::setFrameClock(std::function<std::int64_t()> nowNs, std::int64_t frameNs)
{
    m_nowNs = std::move(nowNs);
    m_frameNs = frameNs;
    m_presentedFrame = -1;
}

std::int64_t PaintPacer::frameNs() const
{
    if (m_frameNs > 0)
        return m_frameNs;
    const QScreen *screen = m_window->screen();
    const qreal hz = screen ? screen->refreshRate() : 0;
    return std::int64_t(1e9 / (hz >= 1 ? hz : 60));
}

void PaintPacer::paintInFrame(QWidget *widget, const QRect &part, const QRect &shown, const QRect &moved, int dx,
                              const std::function<void(QPainter &, const QRect &)> &paint)
{
    QBackingStore *store = m_window->backingStore();
    if (!m_window->isVisible() || !widget->isVisible() || !store || !m_window->windowHandle() ||
        store->size() != m_window->size()) {
        // Nothing on screen to hold back (or the window not laid out yet).
        repaintNow(widget, dx != 0 ? part | moved : part);
        return;
    }
    const QPoint at = widget->mapTo(m_window, QPoint());
    QRect painted = part.translated(at) & m_window->rect();
    const QRect movedArea = moved.translated(at) & m_window->rect();
    if (dx != 0 && !movedArea.isEmpty() && !movePixels(store, movedArea, dx))
        painted |= movedArea;
    if (!painted.isEmpty()) {
        store->beginPaint(painted);
        if (paint) {
            // The widget paints the part itself, without a paint event's
            // round of the widget tree.
            QPainter painter(store->paintDevice());
            painter.translate(at);
            const QRect own = painted.translated(-at);
            painter.setClipRect(own);
            paint(painter, own);
        } else if (widget->testAttribute(Qt::WA_OpaquePaintEvent)) {
            // It covers the part itself: nothing behind it is painted.
            widget->render(store->paintDevice(), painted.topLeft(), QRegion(painted.translated(-at)),
                           QWidget::RenderFlags());
        } else {
            m_window->render(store->paintDevice(), painted.topLeft(), QRegion(painted),
                             QWidget::DrawWindowBackground | QWidget::DrawChildren);
        }
        store->endPaint();
    }
    m_painted |= painted;
    m_painted |= shown.translated(at) & m_window->rect();
    const std::int64_t frame = frameNs();
    const std::int64_t now = m_nowNs();
    if (now / frame != m_presentedFrame) {
        presentPainted();
        return;
    }
    if (!m_presentTimer.isActive())
        m_presentTimer.start(int(((now / frame + 1) * frame - now + 999999) / 1000000));
}

bool PaintPacer::movePixels(QBackingStore *store, const QRect &area, int dx)
{
    // A plain image at one device pixel per pixel: its rows move in memory.
    // They are read before the store is told what is painted, since a store
    // with an alpha channel clears that first. Another kind of device or
    // scale is painted again instead.
    QPaintDevice *device = store->paintDevice();
    if (device->devType() != QInternal::Image)
        return false;
    auto *image = static_cast<QImage *>(device);
    if (image->devicePixelRatio() != 1.0 || image->depth() % 8 != 0 || !image->rect().contains(area))
        return false;
    const QRect from = area.translated(-dx, 0) & area; // what stays in view
    const int bytesPerPixel = image->depth() / 8;
    const qsizetype rowBytes = qsizetype(from.width()) * bytesPerPixel;
    QByteArray rows;
    if (!from.isEmpty()) {
        rows.resize(rowBytes * from.height());
        const QImage &source = *image;
        for (int y = 0; y < from.height(); ++y)
            std::memcpy(rows.data() + y * rowBytes, source.constScanLine(from.top() + y) + from.left() * bytesPerPixel,
                        size_t(rowBytes));
    }
    store->beginPaint(area);
    const int to = from.left() + dx;
    for (int y = 0; y < from.height(); ++y)
        std::memcpy(image->scanLine(from.top() + y) + to * bytesPerPixel, rows.constData() + y * rowBytes,
                    size_t(rowBytes));
    store->endPaint();
    return true;
}

void PaintPacer::presentPainted()
{
    m_presentTimer.stop();
    if (m_painted.isEmpty())
        return;
    const QRegion region = std::exchange(m_painted, QRegion());
    QBackingStore *store = m_window->backingStore();
    if (store && m_window->windowHandle() && m_window->isVisible())
        store->flush(region, m_window->windowHandle());
    m_presentedFrame = m_nowNs() / frameNs();
    Q_EMIT presented();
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
