#pragma once
// How long the automatic loop switch waits between two switches, from the
// operator's seconds text. Only the values the operator is offered are taken
// as typed; anything else falls back to three seconds.

#include <QString>

// Milliseconds for the automatic-switch timer. An empty text, or one that is
// not a run of characters of ".5.25.125.1.2.3456789", gives 3000. Otherwise the
// text as a decimal number (StrToFloat, which raises EConvertError for texts
// such as "." or ".5.2") times 1000, rounded to the nearest integer; intervals
// past the timer's range are held at its longest interval.
int tmr2IntervalFor(const QString &t);
