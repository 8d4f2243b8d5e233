/*
 * Sums up measured times as JSON; an empty list gives only a count of 0 and an empty array.
 */
#include "spanstats.h"

#include <QJsonArray>
#include <algorithm>

QJsonObject spanStats(std::vector<double> values)
{
    QJsonObject o;
    o.insert(QLatin1String("count"), int(values.size()));
    QJsonArray all;
    for (double v : values)
        all.append(v);
    o.insert(QLatin1String("values"), all);
    if (values.empty())
        return o;
    // Sorted only now, so "values" keeps the caller's order.
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    // An even count averages the middle pair: 1, 2, 4, 9 gives 3.
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    o.insert(QLatin1String("min"), values.front());
    o.insert(QLatin1String("median"), median);
    o.insert(QLatin1String("max"), values.back());
    return o;
}
