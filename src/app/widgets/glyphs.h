#pragma once

#include <QIcon>

// Button glyphs drawn in code, 18 x 18 pixels in at most 16 colours, each with
// a grey embossed image for the disabled state.

// The Close button's cancel mark: a red X.
QIcon cancelGlyph();

// "Use Last Saved Settings": a circle of two arrows, green and dark blue.
QIcon lastSettingsGlyph();
