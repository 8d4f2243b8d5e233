#pragma once

#include <QBrush>
#include <QColor>
#include <QPixmap>
#include <QPolygonF>
#include <QString>
#include <QWidget>

class QTimer;

#include <array>
#include <vector>

// Seven-segment counter display: black face, every segment shown dark green
// when unlit, lit segments in one colour, text from the left edge, no
// scrolling. Digits and the minus sign light segments; any other character
// leaves its cell blank.
//
// The counters change after every exchange, thousands of times a second: an
// equal caption costs nothing, a new one only marks the widget dirty (the
// paints coalesce), the segment shapes are worked out on resize only, and a
// paint copies one ready-drawn image per digit cell.
class LedDisplay : public QWidget {
    Q_OBJECT

public:
    // Segments in the usual a-g order: top, upper right, lower right,
    // bottom, lower left, upper left, middle.
    enum Segment { SegA, SegB, SegC, SegD, SegE, SegF, SegG, SegmentCount };

    explicit LedDisplay(QWidget *parent = nullptr);

    void setCaption(const QString &caption);
    QString caption() const { return m_caption; }

    // Assistive technology hears of a new value at most once per interval,
    // the latest one, never once per exchange.
    static constexpr int kAnnounceIntervalMs = 1000;
    void setAnnounceInterval(int ms);

    void setLitColor(const QColor &color);
    QColor litColor() const { return m_litBrush.color(); }
    static QColor unlitColor() { return QColor(0, 51, 0); }

    // Whole digit cells that fit the current width.
    int cellCount() const { return int(m_cells.size()); }
    // Middle of one segment's shape in widget coordinates (used to check the
    // drawing pixel by pixel).
    QPointF segmentCentre(int cell, Segment segment) const;
    // Bit n set when segment n is lit for the character.
    static quint8 segmentsOf(QChar c);

    // Number of paintEvent calls so far: shows how many paints the caption
    // updates really cost.
    quint64 paintCount() const { return m_paintCount; }

    QSize sizeHint() const override { return QSize(168, 36); }

Q_SIGNALS:
    // A new value was told to assistive technology (also where the platform
    // has no accessibility bridge to pass it on, as offscreen).
    void valueAnnounced(const QString &value);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    using CellShapes = std::array<QPolygonF, SegmentCount>;

    void layoutCells();
    void announceValue();
    const QPixmap &cellImage(quint8 segments);

    QString m_caption;
    QBrush m_litBrush;
    QBrush m_unlitBrush;
    std::vector<CellShapes> m_cells; // in widget coordinates
    std::vector<QPoint> m_cellOrigins; // top left of each cell's image
    QSize m_cellImageSize;
    // One drawn cell per segment pattern, made on first use; cleared when the
    // size, the lit colour or the screen's pixel ratio changes.
    std::array<QPixmap, 128> m_cellImages;
    qreal m_cellImageRatio = 0;
    quint64 m_paintCount = 0;
    QTimer *m_announce = nullptr;
};
