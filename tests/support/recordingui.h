#pragma once
// Stands in for the operator: records every message box, error report,
// standard-error line and request to end the program, so a test asserts on
// what the operator saw.

#include "run/operatorui.h"
#include "support/recordedtexts.h"

#include <optional>

class RecordingUi : public OperatorUi {
public:
    void showMessage(const QString &text) override { messages.record(text); }
    void reportError(const QString &text) override { errors.record(text); }
    void diagnostic(const QString &line) override { diagnostics.record(line); }
    // The reason the program ends is a diagnostic line as well.
    void reportEnding(const QString &line) override
    {
        diagnostics.record(line);
        endings.record(line);
    }
    void endProgram(int exitCode) override
    {
        endedWith = exitCode;
        ++endRequests;
    }

    // Fails the current test on a message box or error report it never
    // looked at (not when it has failed already).
    void failOnUnseen() const;

    RecordedTexts messages;
    RecordedTexts errors;
    RecordedTexts diagnostics;
    RecordedTexts endings;
    std::optional<int> endedWith;
    int endRequests = 0;
};
