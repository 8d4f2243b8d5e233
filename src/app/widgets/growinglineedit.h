#pragma once
// A read-only line whose text grows a piece at a time, each step painted at
// once so the operator sees it grow. A line edit lays its text out again and
// repaints its whole face at every change; a hundred such steps cost more
// than the exchange they show. Here a step only marks the pixels it changes
// (the new piece, or the text area once the text scrolls) and paints them in
// the line edit's own look; the line edit takes the grown text when the
// growth ends, so from then on it is an ordinary line edit again.

#include <QLineEdit>
#include <QRect>
#include <QString>
#include <QTextLayout>

class GrowingLineEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

    // Empties the line and starts a growth; the whole line needs painting.
    void startGrowth();
    // Appends the piece; gives the part of the widget the step changed.
    QRect grow(const QString &piece);
    // The line edit takes the grown text (painted with the next frame).
    void endGrowth();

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
    Placement placementOf(const QTextLine &line, int previousScroll) const;
    // Lays the grown text out once per step, for the step and its painting.
    void layOut();
    // Where the line edit draws its text: its clip, its line, and the band
    // across the clip at the line's height whose face is the plain base.
    void placeLine();

    bool m_growing = false;
    QString m_grown;
    QTextLayout m_layout;
    Placement m_placement;
    QRect m_contents;
    QRect m_line;
    QRect m_band;
};
