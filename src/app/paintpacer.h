#pragma once
// Paints the window at most once per frame interval. Exchanges can run
// thousands of times a second; painting the changed cells and counters after
// every one would cost far more than the exchange itself, and no operator
// reads faster than a few frames a second. Changes made in between are kept
// and painted together in the next frame. A repaint asked for explicitly
// (repaintNow) is never held back.
// Texts of line edits that change at every exchange are held the same way:
// only the last one a frame would show is laid out, when that frame comes.
// Steps that must each be painted as they happen (a line growing a piece at
// a time) are painted into the window's backing store at once and handed to
// the window system with the display's frame, as a compositing desktop shows
// a window's painting: every step painted, the steps of one frame shown
// together.

#include <QByteArray>
#include <QElapsedTimer>
#include <QRect>
#include <QObject>
#include <QRegion>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QLineEdit;
class QBackingStore;
class QPainter;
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

    // Paints that part of the widget now; the window system gets it with the
    // display's frame, together with `shown` (a part whose pixels were moved
    // in place). The first step in a new frame hands over the frame's steps.
    // `moved` (with dx not 0): the widget's pixels there move dx sideways
    // first, in the backing store itself, or are painted again where that
    // cannot be done.
    // `paint` (where given) paints the part with a painter at the widget's
    // origin, clipped to the part, instead of the widget's own paint event.
    void paintInFrame(QWidget *widget, const QRect &part, const QRect &shown, const QRect &moved = {}, int dx = 0,
                      const std::function<void(QPainter &, const QRect &)> &paint = {});
    // Hands what was painted and is still held to the window system now.
    void presentPainted();
    // The clock the display's frames are reckoned on (monotonic nanoseconds)
    // and a frame's length; by default the steady clock and the screen's
    // refresh rate.
    void setFrameClock(std::function<std::int64_t()> nowNs, std::int64_t frameNs);

Q_SIGNALS:
    // Painting held for the frame went to the window system.
    void presented();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void paintHeldFrame();
    // The pixels of `area` that stay in view when it moves dx sideways,
    // read from the store's image; none where they cannot be moved there.
    struct MovedRows {
        QRect from;
        int dx = 0;
        QByteArray pixels;
    };
    // Paints the widget's part (the window's coordinates; the widget at `at`).
    void paintPart(QBackingStore *store, QWidget *widget, const QPoint &at, const QRect &painted,
                   const std::function<void(QPainter &, const QRect &)> &paint);
    static std::optional<MovedRows> takeMovedRows(QBackingStore *store, const QRect &area, int dx);
    // Writes them dx along, inside a begun paint.
    static void putMovedRows(QBackingStore *store, const MovedRows &rows);
    void applyHeldTexts();
    std::int64_t frameNs() const;

    QWidget *m_window;
    int m_frameIntervalMs;
    bool m_immediate = false;
    QElapsedTimer m_sinceFrame;
    QTimer m_heldFrame;
    std::vector<std::pair<QLineEdit *, QString>> m_heldTexts;

    std::function<std::int64_t()> m_nowNs;
    std::int64_t m_frameNs = 0; // 0: the screen's
    std::int64_t m_presentedFrame = -1; // the frame the last hand-over fell in
    QRegion m_painted; // painted, not yet handed over (the window's coordinates)
    QTimer m_presentTimer;
};
