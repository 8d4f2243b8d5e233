#pragma once
// What the window shows the operator outside its own controls: message boxes,
// the default error report, lines on standard error, and the end of the
// program. The Qt implementation opens real dialogs; tests install a recorder.

#include <QString>
#include <cstdio>

class OperatorUi {
public:
    virtual ~OperatorUi() = default;
    // A modal box with one OK button, centred on the screen.
    virtual void showMessage(const QString &text) = 0;
    // The default error report for an error that left a handler or the idle step.
    virtual void reportError(const QString &text) = 0;
    // One line on standard error, for a condition the operator should fix
    // outside the tool (a slow USB adapter) but that stops nothing.
    virtual void diagnostic(const QString &line) { std::fprintf(stderr, "vodrik2: %s\n", qPrintable(line)); }
    // Ends the program in an orderly way once the current handler returns.
    virtual void endProgram(int exitCode) = 0;
};
