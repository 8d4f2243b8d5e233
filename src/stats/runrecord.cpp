#include "stats/runrecord.h"

#include "core/buildinfo.h"

#include <QSysInfo>
#include <QUuid>

QString runEndingText(RunEnding ending)
{
    switch (ending) {
    case RunEnding::Running:
        return QStringLiteral("running");
    case RunEnding::Stopped:
        return QStringLiteral("stopped");
    case RunEnding::Closed:
        return QStringLiteral("closed");
    case RunEnding::PortLost:
        return QStringLiteral("port lost");
    case RunEnding::Interrupted:
        return QStringLiteral("interrupted");
    case RunEnding::OpenFailed:
        return QStringLiteral("open failed");
    }
    return QStringLiteral("running");
}

RunRecord RunRecord::startingNow()
{
    RunRecord record;
    record.runId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    record.toolVersion = ::toolVersion();
    record.toolCommit = ::toolCommit();
    record.host = QSysInfo::machineHostName();
    record.started = QDateTime::currentDateTime();
    return record;
}

void RunRecord::addSetupChange(std::int64_t wallClockMs, const QString &field, const QString &value)
{
    if (setupChanges.size() >= kSetupChangeLimit) {
        ++setupChangesNotKept;
        return;
    }
    setupChanges.push_back({wallClockMs, field, value});
}
