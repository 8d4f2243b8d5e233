#pragma once
// Times as the run record writes them: ISO 8601 to the millisecond, local
// time with its offset ("2024-05-01T14:51:30.123+02:00", "+00:00" rather
// than "Z") and UTC ("2024-05-01T12:51:30.123Z").

#include <QDateTime>
#include <QString>
#include <cstdint>

QString localTimeText(const QDateTime &time);
QString utcTimeText(const QDateTime &time);
QDateTime fromWallClockMs(std::int64_t wallClockMs);
