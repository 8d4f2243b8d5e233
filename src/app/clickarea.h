#pragma once
// Small input widgets of the window: an empty area that reports double clicks,
// and a check box that reports any mouse button released over it (after its
// own click handling has toggled it).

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

