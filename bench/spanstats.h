#pragma once
// Minimum, median and maximum of a set of measured times.

#include <QJsonObject>
#include <vector>

QJsonObject spanStats(std::vector<double> values);
