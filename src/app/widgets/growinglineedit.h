#pragma once
// A read-only line whose text grows a piece at a time, each step painted at
// once so the operator sees it grow. A line edit lays its whole text out
// again and repaints its whole face at every change; a hundred such steps
// cost more than the exchange they show. Here each piece is shaped once, as
// it arrives, and kept as glyph runs; a step paints only the new piece (and
// its neighbour, whose spacing the new piece may change), and once the text
// is longer than the line, moves the pixels already painted instead of
// drawing them again. The line edit takes the grown text when the growth
// ends, so from then on it is an ordinary line edit again.

#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QList>
#include <QLineEdit>
#include <QRect>
#include <QRectF>
#include <QString>

#include <utility>
#include <vector>

class GrowingLineEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

    // Empties the line and starts a growth; the whole line needs painting.
    void startGrowth();
    // Appends the piece; gives the part of the widget the step changed and
    // that is still to be painted.
    QRect grow(const QString &piece);
    // Pixels that only moved sideways when the text scrolled.
    struct Move {
        QRect area; // the band, in the widget's coordinates
        int dx = 0; // 0: nothing moved
    };
    // As grow(), for a caller that moves the band's pixels itself when the
    // text scrolled: the part then leaves out what the move carries along.
    QRect grow(const QString &piece, Move *move);
    // The line edit takes the grown text (painted with the next frame).
    void endGrowth();

    // Whether paintGrowth can paint that part: a growth's band, with text.
    bool paintsGrowth(const QRect &area) const;
    // Paints that part of the growing line with the painter, which stands at
    // the widget's origin and may clip to the part (as a paint event would).
    void paintGrowth(QPainter &painter, const QRect &area);

    // What the line shows: the grown text during a growth, else the text.
    QString shownText() const { return m_growing ? m_grown : text(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // How far the line edit scrolls a text to keep its end in view.
    struct Placement {
        int scroll = 0;
        int width = 0; // the width the text takes, reckoned as the line edit does
    };
    Placement placementOf(qreal naturalWidth, qreal advance, int previousScroll) const;
    // One appended piece, shaped: its glyphs placed from its own start
    // (across) and from the baseline (down).
    struct Piece {
        QString text;
        QList<QGlyphRun> runs;
        QRectF ink; // what its glyphs cover, placed as the runs are
        qreal x = 0; // where it starts along the text
        qreal advance = 0; // where the next piece starts, from its start
        bool blank = false; // only white space: ends no text width
    };
    // A piece shaped after the one before it, the two as one text, so the
    // spacing between them is the one the whole text gets.
    struct Shaped {
        QList<QGlyphRun> beforeRuns, runs;
        QRectF beforeInk, ink;
        qreal beforeAdvance = 0, advance = 0;
        qreal naturalWidth = 0; // of the two, up to the last glyph that is not white space
        qreal ascent = 0;
    };
    const Shaped &shaped(const QString &before, const QString &piece);
    // Appends the piece after the last one and updates the last one.
    void append(Piece piece);
    // Where the line edit draws its text: its clip, its line, and the band
    // across the clip at the line's height whose face is the plain base.
    void placeLine();
    // The pieces whose glyphs may reach into the span [left, right) of the
    // text (text coordinates), as a range of indices.
    std::pair<std::size_t, std::size_t> piecesWithin(qreal left, qreal right) const;

    // A received block repeats from exchange to exchange: its pairs are
    // shaped once, for this font.
    QHash<std::pair<QString, QString>, Shaped> m_shapes;
    QFont m_shapedFont;

    bool m_growing = false;
    QString m_grown;
    std::vector<Piece> m_pieces;
    qreal m_naturalWidth = 0; // up to the end of the last piece that is not blank
    qreal m_ascent = 0; // the highest of the pieces' lines, as one line takes it
    Placement m_placement;
    QRect m_contents;
    QRect m_line;
    QRect m_band;
    qreal m_inkReach = 0; // how far any piece's ink stands out of its advance
};
