#pragma once

#include <QFont>
#include <QStringList>

// The window's fonts in one place. The layout was drawn with MS Sans Serif and
// Tahoma, which Linux systems lack; each is asked for by a list of faces,
// best first, ending in DejaVu Sans Condensed (fonts-dejavu-extra), whose
// widths match both at the same pixel heights. Past the list Qt substitutes
// its own sans-serif face, narrowed to the condensed width. Sizes are in
// pixels, never points, so the fixed layout holds at any screen resolution.
namespace Fonts {

QFont msSansSerif(int pixelHeight, bool bold);
QFont tahoma(int pixelHeight, bool bold);

// Normal Tahoma 11: every control that names no font of its own.
QFont window();

// The faces asked for, best first; a face missing on the machine falls
// through to the next.
QStringList msSansSerifFaces();
QStringList tahomaFaces();

} // namespace Fonts
