#include "stats/runrecord.h"

#include "core/buildinfo.h"

#include <QCoreApplication>
#include <QFile>
#include <QSysInfo>
#include <QUuid>

QString runEndText(RunEnd ending)
{
    switch (ending) {
    case RunEnd::Running:
        return QStringLiteral("running");
    case RunEnd::Stopped:
        return QStringLiteral("stopped");
    case RunEnd::Closed:
        return QStringLiteral("closed");
    case RunEnd::PortLost:
        return QStringLiteral("port lost");
    case RunEnd::Interrupted:
        return QStringLiteral("interrupted");
    case RunEnd::OpenFailed:
        return QStringLiteral("open failed");
    }
    return QStringLiteral("running");
}

QString RunRecord::currentBootId()
{
    QFile f(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(f.read(64)).trimmed();
}

RunRecord RunRecord::startingNow()
{
    RunRecord record;
    record.runId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    record.toolVersion = ::toolVersion();
    record.toolCommit = ::toolCommit();
    record.host = QSysInfo::machineHostName();
    record.pid = QCoreApplication::applicationPid();
    record.bootId = currentBootId();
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
