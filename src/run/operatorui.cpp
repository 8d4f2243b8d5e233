#include "run/operatorui.h"

#include "run/runoutcomes.h"

void OperatorUi::presentLoopSelectionFailure(const LoopSelectionFailure &failure)
{
    // The operator sees the fixed message; the system's reason goes to the
    // diagnostic line (standard error), where it leads to the fix.
    diagnostic(QStringLiteral("vodrik2: loop switching failed: ") + failure.reason);
    const QString &p = failure.lptPort;
    showMessage(QStringLiteral("Selected LPT Port ") + p + QStringLiteral(" Not Available") + QChar(0x0D) +
                QStringLiteral("AUTO Switching LPT Port ") + p + QStringLiteral(" use off"));
}

void OperatorUi::presentTestPortLoss(const TestPortLoss &loss) { reportError(loss.text()); }
