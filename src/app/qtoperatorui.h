#pragma once

#include "run/operatorui.h"

class QtOperatorUi : public OperatorUi {
public:
    void showMessage(const QString &text) override;
    void reportError(const QString &text) override;
    void endProgram(int exitCode) override;
};
