/*
 * Words a rate mismatch; without a reported rate there is none.
 */
#include "ports/linerate.h"

QString LineRate::text() const
{
    // Past this check line holds a value.
    if (!differs())
        return {};
    return QStringLiteral("asked %1, line %2").arg(asked).arg(*line);
}
