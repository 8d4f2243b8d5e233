#pragma once
// Paints the window at most once per frame interval. Exchanges can run
// thousands of times a second; painting the changed cells and counters after
// every one would cost far more than the exchange itself, and no operator
// reads faster than a few frames a second. Changes made in between are kept
// and painted together in the next frame. A repaint asked for explicitly
// (repaintNow) is never held back.
// Texts of line edits that change at every exchange are held the same way:
// only the last one a frame would show is laid out, when that frame comes.

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <utility>
#include <vector>

class QLineEdit;
class QWidget;

class PaintPacer : public QObject {
    Q_OBJECT
public:
    PaintPacer(QWidget *window, int frameIntervalMs);

    // Paints the widget at once, as QWidget::repaint does.
    void repaintNow(QWidget *widget);
    // Paints that part of the widget at once.
    void repaintNow(QWidget *widget, const QRect &part);
    // Sets the edit's text in the next frame (at once while the window is
    // hidden, as nothing is painted then); a later text replaces a held one.
    void setTextInFrame(QLineEdit *edit, const QString &text);
    // Forgets a text still held for the edit, which is being cleared.
    void dropHeldText(QLineEdit *edit);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void paintHeldFrame();
    void applyHeldTexts();

    QWidget *m_window;
    int m_frameIntervalMs;
    bool m_immediate = false;
    QElapsedTimer m_sinceFrame;
    QTimer m_heldFrame;
    std::vector<std::pair<QLineEdit *, QString>> m_heldTexts;
};
