#pragma once

#include "app/operatorui.h"

class QtOperatorUi : public OperatorUi {
public:
    void showMessage(const QString &text) override;
    void reportError(const QString &text) override;
    void diagnostic(const QString &line) override;
    void endProgram(int exitCode) override;
};
