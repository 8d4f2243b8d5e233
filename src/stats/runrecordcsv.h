#pragma once
// The run record's CSV file: a header line with the statistics table's column
// titles, one line per loop the table shows, then the "total" line. Comma
// separated, RFC 4180 quoting, CRLF line ends, UTF-8 (ASCII in practice).

#include "stats/loopstatistics.h"

#include <QByteArray>

class RunRecordCsv {
public:
    static QByteArray toCsv(const LoopStatistics &statistics);
};
