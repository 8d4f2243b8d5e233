#include "loop/intervalrule.h"

#include "core/conversions.h"

#include <cmath>
#include <limits>

int tmr2IntervalFor(const QString &t)
{
    constexpr int kDefaultInterval = 3000;
    if (t.isEmpty() || !QStringLiteral(".5.25.125.1.2.3456789").contains(t))
        return kDefaultInterval;
    const double ms = std::round(StrToFloat(t) * 1000.0);
    // "3456789" seconds would not fit the timer; the platform's timers clamp
    // such intervals to their longest one, and so do we.
    constexpr double kLongest = std::numeric_limits<int>::max();
    return ms > kLongest ? std::numeric_limits<int>::max() : int(ms);
}
