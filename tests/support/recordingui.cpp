/*
 * Turns message boxes and error reports that the test never read into a failure of that test,
 * listing them under one heading; diagnostics and endings are left out of the check.
 */
#include "support/recordingui.h"

void RecordingUi::failOnUnseen() const
{
    // Outside a test function there is nothing to fail.
    if (!QTest::currentTestFunction() || QTest::currentTestFailed())
        return;
    QStringList unexpected;
    for (const QString &text : messages.unseen())
        unexpected << QStringLiteral("message box: ") + text;
    for (const QString &text : errors.unseen())
        unexpected << QStringLiteral("error report: ") + text;
    if (!unexpected.isEmpty())
        QTest::qFail(qPrintable(QStringLiteral("Shown to the operator and never expected by the test:\n  ") +
                                unexpected.join(QStringLiteral("\n  "))),
                     __FILE__, __LINE__);
}
