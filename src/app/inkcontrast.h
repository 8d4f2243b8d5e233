#pragma once
// Text colours that stay readable on the window's own background. A caption
// keeps its named colour where it reads well; on a background where it would
// not (maroon or black on a dark window) it gets a colour of the same meaning
// that does: the same hue lighter or darker, or for black, grey and white, the
// palette's own text colour.

#include <QColor>

namespace InkContrast {

// Contrast of two colours as 1 to 21, by their relative luminance (sRGB).
double ratio(const QColor &a, const QColor &b);

// What text needs against its background to read comfortably.
constexpr double kReadable = 4.5;

// `named` where it reads on `background`, else its readable stand-in.
// `plainText` is the palette's text colour for that background.
QColor readable(const QColor &named, const QColor &background, const QColor &plainText);

} // namespace InkContrast
