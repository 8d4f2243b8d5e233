#pragma once
// The operator's hands for the benchmark and the soak: mouse clicks and typed
// keys sent through the window that holds the control, so every run goes
// through the same handlers as on the bench. The window must be shown.

#include <QString>

class QAbstractButton;
class QComboBox;
class QWidget;

namespace hands {

// A left click in the middle of the control.
void click(QWidget &control);
// A double click in the middle of the control.
void doubleClick(QWidget &control);
// Clicks the box when its tick is not already as asked.
void setTicked(QAbstractButton &box, bool ticked);
// Selects the box's text and types this in its place.
void typeInto(QComboBox &box, const QString &text);

} // namespace hands
