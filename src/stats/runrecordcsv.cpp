/*
 * Turns a run's statistics into CSV bytes. Titles, loop rows and the total take one path, from
 * cells to quoted fields to a joined line, so they are all escaped and ended alike.
 */
#include "stats/runrecordcsv.h"

#include "stats/statisticstable.h"

#include <QStringList>

namespace {

QString csvField(const QString &text)
{
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') && !text.contains(u'\r'))
        return text;
    QString quoted = text;
    // Inner quotes are doubled before the outer pair goes on, or the outer ones would be doubled
    // as well: a"b becomes "a""b".
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

QByteArray csvLine(const QStringList &fields)
{
    QStringList quoted;
    for (const QString &field : fields)
        quoted << csvField(field);
    return quoted.join(u',').toUtf8() + "\r\n";
}

QByteArray valueLine(const QString &label, const LoopCounters &row)
{
    QStringList fields;
    for (const QVariant &value : StatisticsTable::values(label, row))
        fields << StatisticsTable::plainText(value);
    return csvLine(fields);
}

} // namespace

QByteArray RunRecordCsv::toCsv(const LoopStatistics &statistics)
{
    QByteArray csv = csvLine(StatisticsTable::headers());
    for (const LoopKey &key : statistics.shownRows())
        csv += valueLine(key.label(), statistics.row(key));
    csv += valueLine(QStringLiteral("total"), statistics.total());
    return csv;
}
