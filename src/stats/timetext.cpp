/*
 * Formats times as ISO 8601 text with milliseconds and turns milliseconds since the epoch into a
 * QDateTime.
 */
#include "stats/timetext.h"

QString localTimeText(const QDateTime &time)
{
    const QDateTime local = time.toLocalTime();
    const int offset = local.offsetFromUtc();
    // The sign is written apart from the digits: -12600 s is 210 minutes, so "-03:30".
    const int minutes = (offset < 0 ? -offset : offset) / 60;
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + (offset < 0 ? u'-' : u'+') +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString utcTimeText(const QDateTime &time)
{
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + u'Z';
}

QDateTime fromWallClockMs(std::int64_t wallClockMs) { return QDateTime::fromMSecsSinceEpoch(wallClockMs); }
