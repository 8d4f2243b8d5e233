#pragma once

#include "run/operatorui.h"

class QtOperatorUi : public OperatorUi {
public:
    // stderrIsTerminal: whether someone reads standard error (started from a
    // terminal); by default, as standard error is now.
    QtOperatorUi();
    explicit QtOperatorUi(bool stderrIsTerminal) : m_stderrIsTerminal(stderrIsTerminal) {}

    void showMessage(const QString &text) override;
    void reportError(const QString &text) override;
    void diagnostic(const QString &line) override;
    void reportEnding(const QString &line) override;
    void endProgram(int exitCode) override;

private:
    bool m_stderrIsTerminal;
};
