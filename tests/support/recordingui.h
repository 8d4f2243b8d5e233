#pragma once
// Stands in for the operator: records every message box, error report,
// diagnostic line and request to end the program, so a test asserts on what the operator saw.

#include "run/operatorui.h"

#include <QStringList>
#include <optional>

class RecordingUi : public OperatorUi {
public:
    void showMessage(const QString &text) override { messages << text; }
    void reportError(const QString &text) override { errors << text; }
    void diagnostic(const QString &line) override { diagnostics << line; }
    void endProgram(int exitCode) override { endedWith = exitCode; }

    QStringList messages;
    QStringList errors;
    QStringList diagnostics;
    std::optional<int> endedWith;
};
