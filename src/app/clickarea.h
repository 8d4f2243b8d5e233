#pragma once
// Small input widgets of the window: an empty area that reports double clicks
// of the left button, a check box that reports any mouse button released over
// it (after its own click handling has toggled it), and a check box whose
// caption stands left of its box.

#include <QCheckBox>
#include <QWidget>

class ClickArea : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
Q_SIGNALS:
    void doubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
};

class MouseUpCheckBox : public QCheckBox {
    Q_OBJECT
public:
    using QCheckBox::QCheckBox;
Q_SIGNALS:
    void mouseReleased();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};

// The caption starts at the left edge and the box stands at the right edge;
// a click anywhere on the control toggles it.
class LeftCaptionCheckBox : public QCheckBox {
    Q_OBJECT
public:
    using QCheckBox::QCheckBox;
    QRect indicatorRect() const;
    QRect captionRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
};
