#pragma once
// Paints the window at most once per frame interval. Exchanges can run
// thousands of times a second; painting the changed cells and counters after
// every one would cost far more than the exchange itself, and no operator
// reads faster than a few frames a second. Changes made in between are kept
// and painted together in the next frame. A repaint asked for explicitly
// (repaintNow) is never held back.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QWidget;

class PaintPacer : public QObject {
    Q_OBJECT
public:
    PaintPacer(QWidget *window, int frameIntervalMs);

    // Paints the widget at once, as QWidget::repaint does.
    void repaintNow(QWidget *widget);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void paintHeldFrame();

    QWidget *m_window;
    int m_frameIntervalMs;
    bool m_immediate = false;
    QElapsedTimer m_sinceFrame;
    QTimer m_heldFrame;
};
