#include "app/widgets/leddisplay.h"

#include "app/widgets/leddisplayaccessible.h"

#include <QAccessible>
#include <QTimer>

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Proportions of one digit cell, taken from the widget height: a 36 pixel
// display gets digits 28 high. Digits are 13 wide where the width allows,
// narrower where needed so that the longest counter text, "-2147483648",
// fits: 11 wide on a 15 pixel pitch, eleven of them across 168 pixels.
constexpr qreal kMarginRatio = 4.0 / 36.0; // above and below the digits
constexpr qreal kWidthRatio = 13.0 / 28.0; // digit width to digit height
constexpr qreal kMinWidthRatio = 9.0 / 28.0; // the narrowest digit drawn
constexpr qreal kThicknessRatio = 3.0 / 28.0; // segment thickness to digit height
constexpr qreal kSlantRatio = 2.0 / 28.0; // rightward lean of the top edge
constexpr qreal kPitchGap = 2.0; // clear pixels between leaning neighbours
constexpr qreal kLeftMargin = 3.0;
constexpr qreal kSegmentGap = 0.5; // dark seam between touching segments
// Characters of the longest text a 32-bit counter gives: a sign and ten digits.
constexpr int kCounterCells = 11;

// Lit segments per digit, bit n for segment n (a = bit 0 ... g = bit 6).
constexpr std::array<quint8, 10> kDigitSegments = {
    0b0111111, // 0: a b c d e f
    0b0000110, // 1: b c
    0b1011011, // 2: a b d e g
    0b1001111, // 3: a b c d g
    0b1100110, // 4: b c f g
    0b1101101, // 5: a c d f g
    0b1111101, // 6: a c d e f g
    0b0000111, // 7: a b c
    0b1111111, // 8: all
    0b1101111, // 9: a b c d f g
};
constexpr quint8 kMinusSegments = 0b1000000; // g

} // namespace

LedDisplay::LedDisplay(QWidget *parent) : QWidget(parent), m_litBrush(QColor(0, 255, 0)), m_unlitBrush(unlitColor())
{
    // Every pixel is painted, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(sizeHint());
    layoutCells();
    LedDisplayAccessible::install();
    m_announce = new QTimer(this);
    m_announce->setSingleShot(true);
    m_announce->setInterval(kAnnounceIntervalMs);
    connect(m_announce, &QTimer::timeout, this, &LedDisplay::announceValue);
}

void LedDisplay::setAnnounceInterval(int ms) { m_announce->setInterval(ms); }

void LedDisplay::announceValue()
{
    QAccessibleValueChangeEvent changed(this, m_caption);
    QAccessible::updateAccessibility(&changed);
    Q_EMIT valueAnnounced(m_caption);
}

void LedDisplay::setCaption(const QString &caption)
{
    if (caption == m_caption)
        return;
    m_caption = caption;
    update();
    // Nothing listens unless a screen reader is running.
    if (!m_announce->isActive() && LedDisplayAccessible::listening())
        m_announce->start();
}

void LedDisplay::setLitColor(const QColor &color)
{
    if (color == m_litBrush.color())
        return;
    m_litBrush = QBrush(color);
    m_cellImages.fill(QPixmap());
    update();
}

quint8 LedDisplay::segmentsOf(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return kDigitSegments[u - u'0'];
    if (u == u'-')
        return kMinusSegments;
    return 0;
}

QPointF LedDisplay::segmentCentre(int cell, Segment segment) const
{
    if (cell < 0 || cell >= cellCount() || segment < 0 || segment >= SegmentCount)
        return {};
    return m_cells[size_t(cell)][segment].boundingRect().center();
}

void LedDisplay::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutCells();
}

void LedDisplay::layoutCells()
{
    const qreal h = std::max<qreal>(7.0, height() - 2.0 * std::round(height() * kMarginRatio));
    const qreal top = std::floor((height() - h) / 2.0);
    const qreal slant = std::round(h * kSlantRatio);
    const qreal fitting = std::floor((width() - kLeftMargin - (kCounterCells - 1) * kPitchGap) / kCounterCells - slant);
    const qreal w = std::max(std::round(h * kMinWidthRatio), std::min(std::round(h * kWidthRatio), fitting));
    const qreal t = std::max<qreal>(1.5, std::round(h * kThicknessRatio));
    const qreal pitch = w + slant + kPitchGap;
    const qreal half = t / 2.0;
    const qreal mid = std::round(h / 2.0);
    const qreal g = kSegmentGap;

    m_cells.clear();
    m_cellOrigins.clear();
    m_cellImages.fill(QPixmap());
    // Whole pixels apart, so every cell is the same image moved.
    m_cellImageSize = QSize(int(std::ceil(w + slant)) + 1, height());
    for (qreal x0 = kLeftMargin; x0 + w + slant <= width(); x0 += pitch) {
        // Lean the digit: points higher up move further right.
        auto at = [&](qreal x, qreal y) { return QPointF(x0 + x + slant * (1.0 - y / h), top + y); };
        auto horizontal = [&](qreal yc) {
            return QPolygonF({at(half + g, yc), at(t + g, yc - half), at(w - t - g, yc - half), at(w - half - g, yc),
                              at(w - t - g, yc + half), at(t + g, yc + half)});
        };
        auto vertical = [&](qreal xc, qreal y0, qreal y1) {
            return QPolygonF({at(xc, y0 + half + g), at(xc + half, y0 + t + g), at(xc + half, y1 - t - g),
                              at(xc, y1 - half - g), at(xc - half, y1 - t - g), at(xc - half, y0 + t + g)});
        };
        CellShapes cell;
        cell[SegA] = horizontal(half);
        cell[SegB] = vertical(w - half, half, mid);
        cell[SegC] = vertical(w - half, mid, h - half);
        cell[SegD] = horizontal(h - half);
        cell[SegE] = vertical(half, mid, h - half);
        cell[SegF] = vertical(half, half, mid);
        cell[SegG] = horizontal(mid);
        m_cells.push_back(cell);
        m_cellOrigins.emplace_back(int(x0), 0);
    }
}

const QPixmap &LedDisplay::cellImage(quint8 segments)
{
    QPixmap &image = m_cellImages[segments & 0x7f];
    if (!image.isNull())
        return image;
    image = QPixmap(m_cellImageSize * m_cellImageRatio);
    image.setDevicePixelRatio(m_cellImageRatio);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.translate(-m_cellOrigins.front());
    for (int s = 0; s < SegmentCount; ++s) {
        painter.setBrush((segments >> s) & 1 ? m_litBrush : m_unlitBrush);
        painter.drawPolygon(m_cells.front()[size_t(s)]);
    }
    return image;
}

void LedDisplay::paintEvent(QPaintEvent *event)
{
    ++m_paintCount;
    if (devicePixelRatioF() != m_cellImageRatio) {
        m_cellImageRatio = devicePixelRatioF();
        m_cellImages.fill(QPixmap());
    }
    QPainter painter(this);
    painter.fillRect(event->rect(), Qt::black);

    const qsizetype shown = std::min<qsizetype>(m_caption.size(), qsizetype(m_cells.size()));
    for (size_t i = 0; i < m_cells.size(); ++i) {
        const quint8 lit = qsizetype(i) < shown ? segmentsOf(m_caption.at(qsizetype(i))) : 0;
        painter.drawPixmap(m_cellOrigins[i], cellImage(lit));
    }
}
