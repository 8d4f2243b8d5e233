#pragma once
// The operator seam in batch mode: nobody reads a box, so messages and error
// reports go to standard error as one line each. It only presents: what a
// failure means for the run comes from the engine's typed signals.

#include "run/operatorui.h"

class BatchOperatorUi : public OperatorUi {
public:
    void showMessage(const QString &text) override;
    void reportError(const QString &text) override;
    void diagnostic(const QString &line) override;
    // Batch mode ends when its run says so; nothing else ends it.
    void endProgram(int exitCode) override;
};
