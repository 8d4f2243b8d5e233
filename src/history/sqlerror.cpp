/*
 * Folds a database error onto one line, followed by at most 80 characters of the failed statement.
 */
#include "history/sqlerror.h"

QString sqlErrorText(const QSqlError &error, const QString &statement)
{
    QString text = error.text().simplified();
    if (text.isEmpty())
        text = QStringLiteral("unknown database error");
    if (!statement.isEmpty())
        text += QStringLiteral(" (in: %1)").arg(statement.simplified().left(80));
    return text;
}
