#pragma once
// The columns of the statistics table, shared by the statistics window, its
// "Copy" and the run record's CSV file, so all three say the same. Values are
// typed (qint64 counts, double rates in percent, QDateTime times, QString
// labels); an invalid QVariant is "none" or, for line errors, "not available".

#include "stats/loopcounters.h"

#include <QList>
#include <QStringList>
#include <QVariant>

class StatisticsTable {
public:
    enum Column {
        Loop,
        Exchanges,
        Passes,
        Errors,
        ErrorRate,
        TimeOuts,
        Mismatches,
        ShortReplies,
        NotSent,
        Abandoned,
        RoundTripMin,
        RoundTripMedian,
        RoundTripP99,
        RoundTripMax,
        FrameErrors,
        ParityErrors,
        Overruns,
        Breaks,
        BufferOverruns,
        BytesSent,
        BytesReceived,
        FirstError,
        LastError,
        FirstSelected,
        LastSelected,
        TimesSelected,
        ColumnCount
    };

    static QStringList headers();
    static QList<QVariant> values(const QString &label, const LoopCounters &row);
    // A value as plain text: digits without grouping, rates with two
    // decimals, times as local ISO 8601 with offset, none as empty.
    static QString plainText(const QVariant &value);
};
