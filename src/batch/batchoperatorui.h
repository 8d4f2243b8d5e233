#pragma once
// The operator seam in batch mode: nobody reads a box, so messages and error
// reports go to standard error, and each becomes the run's failure for the
// driver to turn into an exit code.

#include "run/operatorui.h"

#include <functional>

class BatchOperatorUi : public OperatorUi {
public:
    enum class Event { Message, Error, EndProgram };
    using Listener = std::function<void(Event, const QString &)>;

    void setListener(Listener listener) { m_listener = std::move(listener); }

    void showMessage(const QString &text) override;
    void reportError(const QString &text) override;
    void diagnostic(const QString &line) override;
    void endProgram(int exitCode) override;

    // The last diagnostic named a permission problem (with its advice).
    bool permissionRefused() const { return m_permissionRefused; }

private:
    void notify(Event event, const QString &text);

    Listener m_listener;
    bool m_permissionRefused = false;
};
