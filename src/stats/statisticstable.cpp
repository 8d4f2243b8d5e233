/*
 * Turns the counters of one loop into a row of typed cells, and supplies the column titles and the
 * text form of a cell. The titles stand in enum order and values() fills its list by enum index,
 * so a column that is added or moved has to change in both places. A cell without a figure stays
 * an invalid QVariant, which plainText() writes as empty text.
 */
#include "stats/statisticstable.h"

#include "stats/timetext.h"

namespace {

QVariant count(std::int64_t value) { return QVariant::fromValue(qint64(value)); }

// An empty optional becomes an invalid cell, so a measured 0 stays distinct from no measurement.
QVariant optionalUs(std::optional<std::uint64_t> value)
{
    return value ? QVariant::fromValue(qint64(*value)) : QVariant();
}

QVariant optionalTime(std::optional<std::int64_t> wallClockMs)
{
    return wallClockMs ? QVariant(fromWallClockMs(*wallClockMs)) : QVariant();
}

} // namespace

QStringList StatisticsTable::headers()
{
    // ASCII only: spreadsheets guess the CSV file's encoding.
    return {
        QStringLiteral("Loop"),
        QStringLiteral("Exchanges"),
        QStringLiteral("Passes"),
        QStringLiteral("Errors"),
        QStringLiteral("Error rate %"),
        QStringLiteral("Time-outs"),
        QStringLiteral("Mismatches"),
        QStringLiteral("Short replies"),
        QStringLiteral("Not sent"),
        QStringLiteral("Abandoned"),
        QStringLiteral("Round trip min (us)"),
        QStringLiteral("Round trip median (us)"),
        QStringLiteral("Round trip p99 (us)"),
        QStringLiteral("Round trip max (us)"),
        QStringLiteral("Framing errors"),
        QStringLiteral("Parity errors"),
        QStringLiteral("Overruns"),
        QStringLiteral("Breaks"),
        QStringLiteral("Buffer overruns"),
        QStringLiteral("Bytes sent"),
        QStringLiteral("Bytes received"),
        QStringLiteral("First error"),
        QStringLiteral("Last error"),
        QStringLiteral("First selected"),
        QStringLiteral("Last selected"),
        QStringLiteral("Times selected"),
    };
}

QList<QVariant> StatisticsTable::values(const QString &label, const LoopCounters &row)
{
    // The list starts as ColumnCount invalid QVariants, so a cell skipped below already means
    // none.
    QList<QVariant> v(ColumnCount);
    v[Loop] = label;
    v[Exchanges] = count(row.exchanges);
    v[Passes] = count(row.passes);
    v[Errors] = count(row.errors);
    // The test is on the optional, not on its number: a rate of 0 is still set.
    if (const auto rate = row.errorRatePercent())
        v[ErrorRate] = *rate;
    v[TimeOuts] = count(row.timeOuts);
    v[Mismatches] = count(row.mismatches);
    v[ShortReplies] = count(row.shortReplies);
    v[NotSent] = count(row.notSent);
    v[Abandoned] = count(row.abandoned);
    v[RoundTripMin] = optionalUs(row.roundTrip.min());
    v[RoundTripMedian] = optionalUs(row.roundTrip.percentile(0.5));
    v[RoundTripP99] = optionalUs(row.roundTrip.percentile(0.99));
    v[RoundTripMax] = optionalUs(row.roundTrip.max());
    // These five cells stay empty together, so unavailable line errors cannot be read as counted
    // zeros.
    if (row.lineErrors.available) {
        v[FrameErrors] = count(row.lineErrors.frame);
        v[ParityErrors] = count(row.lineErrors.parity);
        v[Overruns] = count(row.lineErrors.overrun);
        v[Breaks] = count(row.lineErrors.brk);
        v[BufferOverruns] = count(row.lineErrors.bufferOverrun);
    }
    v[BytesSent] = count(row.bytesSent);
    v[BytesReceived] = count(row.bytesReceived);
    v[FirstError] = optionalTime(row.firstErrorMs);
    v[LastError] = optionalTime(row.lastErrorMs);
    v[FirstSelected] = optionalTime(row.firstSelectedMs);
    v[LastSelected] = optionalTime(row.lastSelectedMs);
    v[TimesSelected] = count(row.timesSelected);
    return v;
}

QString StatisticsTable::plainText(const QVariant &value)
{
    // The stored type picks the form: a double 2.5 becomes "2.50", an invalid value an empty
    // string, and counts and labels take toString().
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        return {};
    case QMetaType::Double:
        return QString::number(value.toDouble(), 'f', 2);
    case QMetaType::QDateTime:
        return localTimeText(value.toDateTime());
    default:
        return value.toString();
    }
}
