#pragma once
// Captions drawn in a named colour (the maroon titles, the black counter
// captions) keep it where it reads on the window's background and take a
// readable stand-in where it would not, again whenever the palette changes.
// Captions without a named colour simply use the palette's text colour.

#include <QColor>

class QLabel;
class QWidget;

namespace CaptionInks {

// Gives the caption its named colour, or its stand-in on this palette.
void setNamed(QLabel *label, const QColor &named);
// Works out the colours again for every caption under `window`.
void refresh(QWidget *window);
// The colour the caption was given (invalid when none was).
QColor named(const QLabel *label);

} // namespace CaptionInks
