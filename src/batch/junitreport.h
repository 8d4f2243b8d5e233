#pragma once
// The batch run as JUnit XML for CI and line dashboards: one test suite, one
// test case per loop, a failure element naming the error kinds and counts.

#include "batch/loopresult.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

struct JUnitReport {
    QString suiteName;
    QDateTime started;
    QString host;
    QString unit;
    QString operatorName;
    bool interrupted = false;
    QList<LoopResult> loops;

    QByteArray toXml() const;
};
