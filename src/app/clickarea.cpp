/*
 * Overrides Qt's event, paint and hit-test handlers to turn mouse input into signals and to draw a
 * check box mirrored. The mirrored box takes its geometry from indicatorRect(), and captionRect()
 * fills what is left of it.
 */
#include "app/clickarea.h"

#include <QMouseEvent>
#include <QStyleOptionButton>
#include <QStylePainter>

void ClickArea::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Other buttons take QWidget's default path, so the parent still gets a chance at them.
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    event->accept();
    Q_EMIT doubleClicked();
}

void MouseUpCheckBox::mouseReleaseEvent(QMouseEvent *event)
{
    QCheckBox::mouseReleaseEvent(event);
    // A release after dragging off the control is not reported.
    if (rect().contains(event->position().toPoint()))
        Q_EMIT mouseReleased();
}

QRect LeftCaptionCheckBox::indicatorRect() const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    const int w = style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, this);
    const int h = style()->pixelMetric(QStyle::PM_IndicatorHeight, &option, this);
    return {width() - w, (height() - h) / 2, w, h};
}

QRect LeftCaptionCheckBox::captionRect() const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    const int spacing = style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, this);
    // At width 100 with a 16 pixel box and a spacing of 4, the caption spans 0 to 80. Too narrow a
    // control gives width 0, not a negative one.
    return {0, 0, qMax(0, indicatorRect().left() - spacing), height()};
}

void LeftCaptionCheckBox::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);

    QStyleOptionButton box = option;
    box.rect = indicatorRect();
    painter.drawPrimitive(QStyle::PE_IndicatorCheckBox, box);

    QStyleOptionButton caption = option;
    caption.rect = captionRect();
    painter.drawControl(QStyle::CE_CheckBoxLabel, caption);

    if (option.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = style()->itemTextRect(option.fontMetrics, caption.rect, Qt::AlignLeft | Qt::AlignVCenter,
                                           isEnabled(), text());
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

// The inherited test follows the style's own layout, not the mirrored one painted here.
bool LeftCaptionCheckBox::hitButton(const QPoint &pos) const { return rect().contains(pos); }
