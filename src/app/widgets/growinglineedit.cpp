#include "app/widgets/growinglineedit.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

namespace {
// The line edit's own margin either side of its text line.
constexpr int kHorizontalMargin = 2;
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

GrowingLineEdit::Placement GrowingLineEdit::placementOf(const QTextLine &line, int previousScroll) const
{
    Placement p;
    p.width = qRound(line.naturalTextWidth()) + 1;
    // Where the cursor stands after the last glyph: the line's advance (the
    // line edit asks for the cursor's place, the same for one run of text,
    // at many times the cost).
    const int cursorX = qRound(line.horizontalAdvance());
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

void GrowingLineEdit::layOut()
{
    m_layout.setText(m_grown);
    m_layout.setFont(font());
    m_layout.beginLayout();
    QTextLine line = m_layout.createLine();
    m_layout.endLayout();
    line.setPosition(QPointF(0, 0));
    m_placement = placementOf(line, m_placement.scroll);
}

void GrowingLineEdit::startGrowth()
{
    m_grown.clear();
    m_placement = {};
    m_growing = true;
    clear();
    placeLine();
    layOut();
}

QRect GrowingLineEdit::grow(const QString &piece)
{
    if (!m_growing)
        startGrowth();
    // A step's part lies on the band, which paintEvent covers whole: the
    // panels behind need not be painted first. (The rounded corners need
    // them; no step reaches them, and endGrowth gives them back.)
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    const Placement before = m_placement;
    m_grown += piece;
    layOut();
    const Placement &after = m_placement;
    if (after.scroll != 0 || before.scroll != 0)
        return m_band; // every visible glyph moved
    // The new glyphs, with a few pixels either side for antialiasing and
    // for a neighbour the new piece changes the shape or spacing of.
    const int from = m_line.x() + before.width - 4;
    const int to = m_line.x() + after.width + 3;
    return QRect(from, m_line.y(), to - from, m_line.height()).intersected(m_band);
}

void GrowingLineEdit::endGrowth()
{
    if (!m_growing)
        return;
    m_growing = false;
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setText(m_grown);
}

void GrowingLineEdit::paintEvent(QPaintEvent *event)
{
    if (!m_growing || m_grown.isEmpty()) {
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter painter(this);
    // Along the text line the face is the plain base colour; a step that
    // stays there need not draw the frame's rounded edges and shading again.
    if (m_band.contains(event->rect())) {
        painter.fillRect(event->rect(), palette().base());
    } else {
        QStyleOptionFrame panel;
        initStyleOption(&panel);
        style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, this);
    }
    painter.setClipRect(m_contents);
    painter.setPen(palette().text().color());
    m_layout.draw(&painter, QPointF(m_line.x() - m_placement.scroll, m_line.y()));
}
