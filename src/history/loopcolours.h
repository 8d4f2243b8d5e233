#pragma once
// One colour per loop, the same in the Run History chart and the
// certificate: eight that stay apart on screen, in print and for most
// colour-blind readers (Okabe and Ito's eight, black made a dark grey);
// grey for a loop outside 1 to 8 ("other").

#include <QColor>

QColor loopColour(int loop);
