#include "app/widgets/glyphs.h"

#include <QImage>
#include <QLineF>
#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>
#include <functional>

namespace {

constexpr int kGlyphSize = 18;
const QColor kGrey(128, 128, 128);
const QColor kHighlight(255, 255, 255);

// Each ink at three coverages (full, two thirds, one third) so the
// anti-aliased edges survive the reduction to a small palette.
void addInk(QList<QRgb> &palette, const QColor &ink)
{
    for (int alpha : {255, 170, 85})
        palette.append(qRgba(ink.red(), ink.green(), ink.blue(), alpha));
}

// Transparent, the glyph's inks and the disabled image's grey and highlight.
QList<QRgb> paletteFor(std::initializer_list<QColor> inks)
{
    QList<QRgb> palette{qRgba(0, 0, 0, 0)};
    for (const QColor &ink : inks)
        addInk(palette, ink);
    addInk(palette, kGrey);
    addInk(palette, kHighlight);
    Q_ASSERT(palette.size() <= 16);
    return palette;
}

QImage toPalette(const QImage &image, const QList<QRgb> &palette)
{
    return image.convertToFormat(QImage::Format_Indexed8, palette, Qt::ThresholdDither)
        .convertToFormat(QImage::Format_ARGB32);
}

QImage drawn(const std::function<void(QPainter &)> &draw, const QList<QRgb> &palette)
{
    QImage image(kGlyphSize, kGlyphSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        draw(painter);
    }
    return toPalette(image, palette);
}

// The glyph's shape in one flat colour, keeping its edge coverage.
QImage silhouette(const QImage &shape, const QColor &color)
{
    QImage image(shape.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.drawImage(0, 0, shape);
    return image;
}

// Disabled look of the classic toolkit: the shape in grey over a white copy
// one pixel down and right.
QImage greyed(const QImage &normal, const QList<QRgb> &palette)
{
    QImage image(normal.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.drawImage(1, 1, silhouette(normal, kHighlight));
        painter.drawImage(0, 0, silhouette(normal, kGrey));
    }
    return toPalette(image, palette);
}

QIcon iconFrom(const QImage &normal, const QList<QRgb> &palette)
{
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(normal), QIcon::Normal);
    icon.addPixmap(QPixmap::fromImage(greyed(normal, palette)), QIcon::Disabled);
    return icon;
}

// One arc of the circle with an arrowhead at its end, running clockwise.
// Angles in degrees, counter-clockwise from three o'clock.
void drawArrowArc(QPainter &painter, const QColor &ink, qreal startDeg, qreal sweepDeg)
{
    constexpr QPointF centre(kGlyphSize / 2.0, kGlyphSize / 2.0);
    constexpr qreal radius = 5.5;
    constexpr qreal headHalfWidth = 3.2;
    constexpr qreal headLength = 4.0;

    const QRectF circle(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    QPainterPath arc;
    arc.arcMoveTo(circle, startDeg);
    arc.arcTo(circle, startDeg, sweepDeg);
    painter.strokePath(arc, QPen(ink, 2.4, Qt::SolidLine, Qt::FlatCap));

    const qreal end = (startDeg + sweepDeg) * M_PI / 180.0;
    const QPointF tip = arc.currentPosition();
    const QPointF along(std::sin(end), std::cos(end)); // clockwise tangent on screen
    const QPointF outward(std::cos(end), -std::sin(end));
    const QPointF base = tip - along * 0.5;
    QPainterPath head;
    head.moveTo(base + outward * headHalfWidth);
    head.lineTo(tip + along * headLength);
    head.lineTo(base - outward * headHalfWidth);
    head.closeSubpath();
    painter.fillPath(head, ink);
}

} // namespace

QIcon cancelGlyph()
{
    const QColor red(204, 0, 0);
    const QColor darkRed(128, 0, 0);
    const QList<QRgb> palette = paletteFor({red, darkRed});
    const QImage normal = drawn(
        [&](QPainter &painter) {
            const QLineF down(4.5, 4.5, 13.5, 13.5);
            const QLineF up(4.5, 13.5, 13.5, 4.5);
            // A darker rim under the red strokes keeps the mark crisp on grey.
            painter.setPen(QPen(darkRed, 4.2, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(down);
            painter.drawLine(up);
            painter.setPen(QPen(red, 2.6, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(down);
            painter.drawLine(up);
        },
        palette);
    return iconFrom(normal, palette);
}

QIcon lastSettingsGlyph()
{
    const QColor green(0, 160, 0);
    const QColor darkBlue(0, 0, 139);
    const QList<QRgb> palette = paletteFor({green, darkBlue});
    const QImage normal = drawn(
        [&](QPainter &painter) {
            drawArrowArc(painter, green, 165.0, -125.0); // over the top, ending right
            drawArrowArc(painter, darkBlue, -15.0, -125.0); // under the bottom, ending left
        },
        palette);
    return iconFrom(normal, palette);
}
