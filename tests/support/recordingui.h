#pragma once
// Stands in for the operator: records every message box, error report and
// request to end the program, so a test asserts on what the operator saw.

#include "run/operatorui.h"

#include <QStringList>
#include <optional>

class RecordingUi : public OperatorUi {
public:
    void showMessage(const QString &text) override { messages << text; }
    void reportError(const QString &text) override { errors << text; }
    void endProgram(int exitCode) override { endedWith = exitCode; }

    QStringList messages;
    QStringList errors;
    std::optional<int> endedWith;
};
