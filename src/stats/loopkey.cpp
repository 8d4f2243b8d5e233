/*
 * Maps loop numbers to a bounded set of row keys, and those keys to row positions and back.
 */
#include "stats/loopkey.h"

LoopKey LoopKey::of(std::int32_t loop, bool switched)
{
    return {loop >= 1 && loop <= kLoops ? loop : kOther, switched};
}

QString LoopKey::label() const
{
    const QString number = isOther() ? QStringLiteral("other") : QString::number(loop);
    return switched ? number : number + QStringLiteral(" not switched");
}

int LoopKey::index() const
{
    // Loop 3 not switched gives 2 here and index 8 + 1 + 2 = 11; atIndex(11) returns to 2 and loop
    // 3.
    const int inKind = isOther() ? kLoops : loop - 1;
    return switched ? inKind : kLoops + 1 + inKind;
}

LoopKey LoopKey::atIndex(int index)
{
    const bool switched = index <= kLoops;
    const int inKind = switched ? index : index - kLoops - 1;
    return {inKind == kLoops ? kOther : inKind + 1, switched};
}
