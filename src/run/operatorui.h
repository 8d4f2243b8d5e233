#pragma once
// What the window shows the operator outside its own controls: message boxes,
// the default error report, lines on standard error, and the end of the
// program. The Qt implementation opens real dialogs; tests install a recorder.

#include <QString>

struct LoopSelectionFailure;
struct TestPortLoss;

class OperatorUi {
public:
    virtual ~OperatorUi() = default;
    // A modal box with one OK button, centred on the screen.
    virtual void showMessage(const QString &text) = 0;
    // The default error report for an error that left a handler or the idle step.
    virtual void reportError(const QString &text) = 0;
    // One line for whoever started the program, where no box may be shown
    // (standard error); the line carries no line break of its own.
    virtual void diagnostic(const QString &line) = 0;
    // Why the program ends on its own (the test port cannot be opened): a
    // diagnostic line, which a window started from the desktop menu also
    // shows in a box, since nobody reads its standard error.
    virtual void reportEnding(const QString &line) { diagnostic(line); }
    // Ends the program in an orderly way once the current handler returns.
    virtual void endProgram(int exitCode) = 0;

    // The run's failures, as the operator is told them. A loop selection
    // that failed: the system's reason as a diagnostic line, then the fixed
    // message box.
    virtual void presentLoopSelectionFailure(const LoopSelectionFailure &failure);
    // The test port's device went away: the default error report naming it.
    virtual void presentTestPortLoss(const TestPortLoss &loss);
};
