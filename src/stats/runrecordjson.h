#pragma once
// The run record as JSON (docs/run-record.md, docs/run-record.schema.json).
// Raise kFormat when a field changes meaning or goes away; new optional
// fields keep it.

#include "stats/loopstatistics.h"
#include "stats/runrecord.h"

#include <QByteArray>
#include <QJsonObject>

class RunRecordJson {
public:
    static constexpr int kFormat = 2;

    static QJsonObject toObject(const RunRecord &record, const LoopStatistics &statistics);
    static QByteArray toJson(const RunRecord &record, const LoopStatistics &statistics);
};
