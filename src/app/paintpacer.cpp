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
#include <optional>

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
    // The move and the step's paint are one paint of the store: each
    // begun paint costs the window system's bookkeeping (on X a region
    // kept for the next hand-over).
    std::optional<MovedRows> rows;
    if (dx != 0 && !movedArea.isEmpty()) {
        rows = takeMovedRows(store, movedArea, dx);
        if (!rows)
            painted |= movedArea;
    }
    const QRegion begun = rows ? QRegion(painted) | movedArea : QRegion(painted);
    if (!begun.isEmpty()) {
        store->beginPaint(begun);
        if (rows)
            putMovedRows(store, *rows);
        if (!painted.isEmpty())
            paintPart(store, widget, at, painted, paint);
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

void PaintPacer::paintPart(QBackingStore *store, QWidget *widget, const QPoint &at, const QRect &painted,
                           const std::function<void(QPainter &, const QRect &)> &paint)
{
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
}

std::optional<PaintPacer::MovedRows> PaintPacer::takeMovedRows(QBackingStore *store, const QRect &area, int dx)
{
    // A plain image at one device pixel per pixel: its rows move in memory.
    // They are read before the store is told what is painted, since a store
    // with an alpha channel clears that first. Another kind of device or
    // scale is painted again instead.
    QPaintDevice *device = store->paintDevice();
    if (device->devType() != QInternal::Image)
        return std::nullopt;
    const auto *image = static_cast<const QImage *>(device);
    if (image->devicePixelRatio() != 1.0 || image->depth() % 8 != 0 || !image->rect().contains(area))
        return std::nullopt;
    MovedRows rows;
    rows.from = area.translated(-dx, 0) & area; // what stays in view
    rows.dx = dx;
    const int bytesPerPixel = image->depth() / 8;
    const qsizetype rowBytes = qsizetype(rows.from.width()) * bytesPerPixel;
    if (!rows.from.isEmpty()) {
        rows.pixels.resize(rowBytes * rows.from.height());
        for (int y = 0; y < rows.from.height(); ++y)
            std::memcpy(rows.pixels.data() + y * rowBytes,
                        image->constScanLine(rows.from.top() + y) + rows.from.left() * bytesPerPixel, size_t(rowBytes));
    }
    return rows;
}

void PaintPacer::putMovedRows(QBackingStore *store, const MovedRows &rows)
{
    auto *image = static_cast<QImage *>(store->paintDevice());
    const int bytesPerPixel = image->depth() / 8;
    const qsizetype rowBytes = qsizetype(rows.from.width()) * bytesPerPixel;
    const int to = rows.from.left() + rows.dx;
    for (int y = 0; y < rows.from.height(); ++y)
        std::memcpy(image->scanLine(rows.from.top() + y) + to * bytesPerPixel, rows.pixels.constData() + y * rowBytes,
                    size_t(rowBytes));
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
