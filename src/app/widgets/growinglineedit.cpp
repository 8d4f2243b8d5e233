#include "app/widgets/growinglineedit.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QRawFont>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTextLayout>
#include <QtMath>

#include <algorithm>

namespace {
// The line edit's own margin either side of its text line.
constexpr int kHorizontalMargin = 2;

bool isBlank(const QString &text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
}

// The runs moved so their glyphs stand from `origin` of the layout's line.
QList<QGlyphRun> runsFrom(QList<QGlyphRun> runs, const QPointF &origin)
{
    for (QGlyphRun &run : runs) {
        QList<QPointF> positions = run.positions();
        for (QPointF &p : positions)
            p -= origin;
        run.setPositions(positions);
    }
    return runs;
}

// What the glyphs of the runs cover, placed as they are.
QRectF inkOf(const QList<QGlyphRun> &runs)
{
    QRectF ink;
    for (const QGlyphRun &run : runs) {
        const QRawFont face = run.rawFont();
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i)
            ink |= face.boundingRect(glyphs[i]).translated(positions[i]);
    }
    return ink;
}

// How far the ink stands out of the advance either side.
qreal overhang(const QRectF &ink, qreal advance)
{
    return ink.isNull() ? 0 : qMax(qreal(0), qMax(-ink.left(), ink.right() - advance));
}

// Pairs kept before the store starts afresh: far more than a block has.
constexpr qsizetype kMaxShapes = 4096;
} // namespace

void GrowingLineEdit::placeLine()
{
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    m_contents = style()->subElementRect(QStyle::SE_LineEditContents, &panel, this).marginsRemoved(textMargins());
    const int lineHeight = QFontMetrics(font()).height();
    const int top = m_contents.y() + (m_contents.height() - lineHeight + 1) / 2;
    m_line = QRect(m_contents.x() + kHorizontalMargin, top, m_contents.width() - 2 * kHorizontalMargin, lineHeight);
    m_band = QRect(m_contents.x(), m_line.y(), m_contents.width(), m_line.height());
}

GrowingLineEdit::Placement GrowingLineEdit::placementOf(qreal naturalWidth, qreal advance, int previousScroll) const
{
    Placement p;
    p.width = qRound(naturalWidth) + 1;
    // Where the cursor stands after the last glyph.
    const int cursorX = qRound(advance);
    // Scrolled as the line edit scrolls: the end of the text, where the
    // cursor stands, stays in view, and the scroll moves only as far as it
    // must from where it was.
    const int room = m_line.width();
    if (p.width <= room)
        p.scroll = 0;
    else if (cursorX - previousScroll >= room)
        p.scroll = cursorX - room + 1;
    else if (cursorX - previousScroll < 0 && previousScroll < p.width)
        p.scroll = cursorX;
    else if (p.width - previousScroll < room)
        p.scroll = p.width - room + 1;
    else
        p.scroll = qMax(0, previousScroll);
    return p;
}

const GrowingLineEdit::Shaped &GrowingLineEdit::shaped(const QString &before, const QString &piece)
{
    const std::pair<QString, QString> key(before, piece);
    if (const auto known = m_shapes.constFind(key); known != m_shapes.constEnd())
        return *known;
    if (m_shapes.size() >= kMaxShapes)
        m_shapes.clear();
    QTextLayout layout(before + piece, m_shapedFont);
    layout.setCacheEnabled(true); // the runs are taken after the layout ends
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    line.setPosition(QPointF(0, 0));

    Shaped s;
    const int split = int(before.size());
    s.beforeAdvance = before.isEmpty() ? 0 : line.cursorToX(split);
    s.ascent = line.ascent();
    if (!before.isEmpty()) {
        s.beforeRuns = runsFrom(layout.glyphRuns(0, split), QPointF(0, s.ascent));
        s.beforeInk = inkOf(s.beforeRuns);
    }
    s.runs = runsFrom(layout.glyphRuns(split, int(piece.size())), QPointF(s.beforeAdvance, s.ascent));
    s.ink = inkOf(s.runs);
    s.advance = line.cursorToX(int(layout.text().size())) - s.beforeAdvance;
    s.naturalWidth = line.naturalTextWidth();
    return *m_shapes.insert(key, s);
}

void GrowingLineEdit::append(Piece piece)
{
    Piece *last = m_pieces.empty() ? nullptr : &m_pieces.back();
    const Shaped &s = shaped(last ? last->text : QString(), piece.text);
    const qreal from = last ? last->x : 0;
    if (last) {
        // Its glyphs stay where they were; its advance now includes any
        // kerning towards the new piece.
        last->runs = s.beforeRuns;
        last->ink = s.beforeInk;
        last->advance = s.beforeAdvance;
        m_inkReach = qMax(m_inkReach, overhang(last->ink, last->advance));
    }
    piece.x = from + s.beforeAdvance;
    piece.runs = s.runs;
    piece.ink = s.ink;
    piece.advance = s.advance;
    m_inkReach = qMax(m_inkReach, overhang(piece.ink, piece.advance));
    // The text's width ends after its last glyph that is not white space:
    // in these two unless both are blank, when it ends where it ended.
    if (!piece.blank || (last && !last->blank))
        m_naturalWidth = from + s.naturalWidth;
    m_ascent = qMax(m_ascent, s.ascent);
    m_pieces.push_back(std::move(piece));
}

std::pair<std::size_t, std::size_t> GrowingLineEdit::piecesWithin(qreal left, qreal right) const
{
    // The ink's pixel either side included.
    const qreal reach = m_inkReach + 1;
    const auto first = std::partition_point(m_pieces.begin(), m_pieces.end(),
                                            [&](const Piece &p) { return p.x + p.advance + reach <= left; });
    const auto end = std::partition_point(first, m_pieces.end(), [&](const Piece &p) { return p.x - reach < right; });
    return {std::size_t(first - m_pieces.begin()), std::size_t(end - m_pieces.begin())};
}

void GrowingLineEdit::startGrowth()
{
    m_grown.clear();
    m_pieces.clear();
    m_naturalWidth = 0;
    m_ascent = 0;
    m_inkReach = 0;
    m_placement = {};
    if (m_shapedFont != font()) {
        m_shapes.clear();
        m_shapedFont = font();
    }
    m_growing = true;
    clear();
    placeLine();
}

QRect GrowingLineEdit::grow(const QString &piece) { return grow(piece, nullptr); }

QRect GrowingLineEdit::grow(const QString &piece, Move *move)
{
    if (move)
        *move = Move{};
    if (!m_growing)
        startGrowth();
    if (piece.isEmpty())
        return {};
    // A step's part lies on the band, which paintEvent covers whole: the
    // panels behind need not be painted first. (The rounded corners need
    // them; no step reaches them, and endGrowth gives them back.)
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    const Placement before = m_placement;
    const qreal ascentBefore = m_ascent;
    const bool first = m_pieces.empty();
    // The ink of the last piece as it was: its glyphs may change with the new one.
    QRectF changed = first ? QRectF() : m_pieces.back().ink.translated(m_pieces.back().x, 0);
    m_grown += piece;
    Piece next;
    next.text = piece;
    next.blank = isBlank(piece);
    append(std::move(next));
    const Piece &added = m_pieces.back();
    m_placement = placementOf(m_naturalWidth, added.x + added.advance, before.scroll);
    if (!first && m_ascent != ascentBefore)
        return m_band; // a taller face came: the baseline of every glyph moved
    // The text scrolled. Moving the band's pixels through the window system
    // (QWidget::scroll) costs a round trip to an X server at every step (it
    // must be done reading the old pixels before they move), more than
    // painting the few dozen glyphs a line shows: either the caller moves
    // them where it paints, or the band is painted again whole.
    QRect part;
    if (const int moved = m_placement.scroll - before.scroll; moved != 0) {
        if (!move)
            return m_band;
        *move = Move{m_band, -moved};
        // The strip the move uncovered, painted with the step.
        part = moved > 0 ? QRect(m_band.right() + 1 - moved, m_band.y(), moved, m_band.height())
                         : QRect(m_band.x(), m_band.y(), -moved, m_band.height());
    }
    // The new piece and the one before it, whose glyphs or spacing it may change.
    changed |= added.ink.translated(added.x, 0);
    if (!first) {
        const Piece &previous = m_pieces[m_pieces.size() - 2];
        changed |= previous.ink.translated(previous.x, 0);
    }
    if (!changed.isNull()) {
        // A pixel either side for the antialiasing of a glyph placed between pixels.
        const qreal origin = m_line.x() - m_placement.scroll;
        part |= QRect(QPoint(qFloor(origin + changed.left()) - 1, m_line.y()),
                      QPoint(qCeil(origin + changed.right()) + 1, m_line.bottom()));
    }
    return part.intersected(m_band);
}

void GrowingLineEdit::endGrowth()
{
    if (!m_growing)
        return;
    m_growing = false;
    m_pieces.clear();
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setText(m_grown);
}

void GrowingLineEdit::paintEvent(QPaintEvent *event)
{
    if (!m_growing || m_pieces.empty()) {
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter painter(this);
    paintGrowth(painter, event->rect());
}

bool GrowingLineEdit::paintsGrowth(const QRect &area) const
{
    return m_growing && !m_pieces.empty() && m_band.contains(area);
}

void GrowingLineEdit::paintGrowth(QPainter &painter, const QRect &area)
{
    // Along the text line the face is the plain base colour; a step that
    // stays there need not draw the frame's rounded edges and shading again.
    if (m_band.contains(area)) {
        painter.fillRect(area, palette().base());
    } else {
        QStyleOptionFrame panel;
        initStyleOption(&panel);
        style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, this);
    }
    painter.setClipRect(m_contents, Qt::IntersectClip);
    painter.setPen(palette().text().color());
    const int origin = m_line.x() - m_placement.scroll;
    const qreal baseline = m_line.y() + m_ascent;
    const auto [first, end] = piecesWithin(area.left() - origin, area.right() + 1 - origin);
    for (std::size_t i = first; i < end; ++i) {
        const Piece &p = m_pieces[i];
        // Only glyphs whose ink (and a pixel either side) meets the area.
        if (p.ink.isNull() || origin + p.x + p.ink.right() + 1 < area.left() ||
            origin + p.x + p.ink.left() - 1 > area.right() + 1)
            continue;
        for (const QGlyphRun &run : p.runs)
            painter.drawGlyphRun(QPointF(origin + p.x, baseline), run);
    }
}
