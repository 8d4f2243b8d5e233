#pragma once
// Run records made by the real record code (RunRecordJson) from made-up
// exchanges: every kind of figure filled in somewhere (errors of each kind,
// line errors and their absence, abandoned waits, an "other" loop, a setup
// change, batch verdicts), in the first format (no run id, the window's
// worded setup keys) or the newer one.

#include "stats/runrecord.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

struct RecordShape {
    QString host = QStringLiteral("bench1");
    QDateTime start = QDateTime(QDate(2026, 11, 2), QTime(9, 15, 0, 250), Qt::UTC);
    std::optional<QString> unit;
    std::optional<QString> operatorName;
    std::optional<QString> part;
    QString station; // empty: none recorded (older records)
    bool batch = false;
    // How an ended run ended, and what batch mode said it came to.
    RunEnd ending = RunEnd::Stopped;
    std::optional<RunResult> result;
    bool ended = true;
    // Empty: a first-format record (no run id; window keys in words).
    QString runId;
    QList<int> faultyLoops{5};
    int exchangesPerLoop = 12;
    // A faulty loop's every n-th exchange fails (time-out, mismatch, short
    // reply, not sent, abandoned in turn).
    int faultEvery = 2;
    bool lineErrorsAvailable = true;
};

QJsonObject makeRecord(const RecordShape &shape);
// The loop row labelled `label` of a record.
QJsonObject loopRow(const QJsonObject &record, const QString &label);
