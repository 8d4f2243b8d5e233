/*
 * Turns the text of a per-loop fault into optional overrides and lays them over the global fault
 * settings. Parsing sets only the shares that were named, so an absent one stays distinct from 0.
 * Merging lets the later value win, and applying changes a copy, leaving the global settings as
 * they were.
 */
#include "loopfault.h"

#include <QStringList>

namespace {
std::optional<double> parsePercent(const QString &text)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !(v >= 0 && v <= 100))
        return std::nullopt;
    return v;
}
} // namespace

std::optional<LoopFault> LoopFault::parse(const QString &text, QString *error)
{
    const auto fail = [&](const QString &why) -> std::optional<LoopFault> {
        if (error)
            *error = QStringLiteral("bad --loop-fault \"%1\": %2").arg(text, why);
        return std::nullopt;
    };
    const qsizetype colon = text.indexOf(u':');
    if (colon <= 0)
        return fail(QStringLiteral("expected LOOP:fault[,fault...]"));
    bool ok = false;
    LoopFault f;
    f.loop = text.left(colon).trimmed().toInt(&ok);
    if (!ok || f.loop < 0 || f.loop > 255)
        return fail(QStringLiteral("the loop must be a number 0 to 255"));
    const QStringList items = text.mid(colon + 1).split(u',', Qt::SkipEmptyParts);
    if (items.isEmpty())
        return fail(QStringLiteral("no fault given"));
    for (const QString &raw : items) {
        const QString item = raw.trimmed();
        if (item == QLatin1String("silent")) {
            f.silent = true;
            continue;
        }
        const qsizetype eq = item.indexOf(u'=');
        const QString key = item.left(eq);
        // Without an equals sign eq is -1 and key is the whole item, so a bare "drop" has no
        // percentage and ends in the error below.
        const std::optional<double> pct = eq > 0 ? parsePercent(item.mid(eq + 1)) : std::nullopt;
        if (key == QLatin1String("drop") && pct)
            f.dropPercent = pct;
        else if (key == QLatin1String("corrupt") && pct)
            f.corruptPercent = pct;
        else
            return fail(QStringLiteral("\"%1\" is not drop=PCT, corrupt=PCT or silent (PCT 0 to 100)").arg(item));
    }
    return f;
}

void LoopFault::merge(const LoopFault &other)
{
    // A share of 0 counts as named: merging drop=0 over drop=30 leaves 0.
    if (other.dropPercent)
        dropPercent = other.dropPercent;
    if (other.corruptPercent)
        corruptPercent = other.corruptPercent;
    silent = silent || other.silent;
}

FaultSettings LoopFault::applyTo(const FaultSettings &global) const
{
    FaultSettings s = global;
    if (dropPercent)
        s.dropPercent = *dropPercent;
    if (corruptPercent)
        s.corruptPercent = *corruptPercent;
    // Silence can only be added; a loop cannot lift the global one.
    s.silent = global.silent || silent;
    return s;
}
