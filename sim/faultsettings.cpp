/*
 * Puts the fault settings into words; silence hides the shares, as no echo is left for them to act
 * on.
 */
#include "faultsettings.h"

#include <QStringList>

namespace {
// At most four significant digits: 33.3333 reads "33.33%".
QString percentText(double p) { return QString::number(p, 'g', 4) + u'%'; }
} // namespace

QString FaultSettings::describe() const
{
    if (silent)
        return QStringLiteral("silent (answers nothing)");
    QStringList parts;
    if (dropPercent > 0)
        parts << QStringLiteral("drops %1 of bytes").arg(percentText(dropPercent));
    if (corruptPercent > 0)
        parts << QStringLiteral("corrupts %1 of bytes").arg(percentText(corruptPercent));
    return parts.join(QStringLiteral(", "));
}
