/*
 * Creates a run's record with its identity and start time, gives the texts for endings and
 * results, and derives a result from what the record holds. The derivation goes from the strongest
 * source to the weakest: a result already set, then an ending that decides by itself, then the
 * pass flag.
 */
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
    // Reached only by a value outside the listed cases, such as one cast from an integer.
    return QStringLiteral("running");
}

QString runResultText(RunResult result)
{
    switch (result) {
    case RunResult::Passed:
        return QStringLiteral("passed");
    case RunResult::Failed:
        return QStringLiteral("failed");
    case RunResult::Error:
        return QStringLiteral("error");
    case RunResult::Aborted:
        return QStringLiteral("aborted");
    }
    return QStringLiteral("error");
}

std::optional<RunResult> RunRecord::resultOf() const
{
    // A result set explicitly wins over the ending, even while the run is still marked as running.
    if (result)
        return result;
    switch (ending) {
    case RunEnd::Running:
        return std::nullopt;
    case RunEnd::PortLost:
    case RunEnd::OpenFailed:
        return RunResult::Error;
    case RunEnd::Interrupted:
        return RunResult::Aborted;
    case RunEnd::Stopped:
    case RunEnd::Closed:
        break;
    }
    // Only a stopped or closed run gets this far. Without a pass flag it has no result, which
    // callers must tell apart from a failure.
    if (runPassed)
        return *runPassed ? RunResult::Passed : RunResult::Failed;
    return std::nullopt;
}

QString RunRecord::currentBootId()
{
    QFile f(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    // The kernel's id is 36 characters and a newline, so 64 bytes hold it whole and trimming drops
    // the newline. An unreadable file gives an empty id.
    return QString::fromLatin1(f.read(64)).trimmed();
}

RunRecord RunRecord::startingNow()
{
    RunRecord record;
    // A fresh random id for each call, so two runs of the same process differ although pid and
    // bootId agree.
    record.runId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    record.toolVersion = ::toolVersion();
    record.toolCommit = ::toolCommit();
    record.host = QSysInfo::machineHostName();
    // The station starts out as the host name.
    record.station = record.host;
    record.pid = QCoreApplication::applicationPid();
    record.bootId = currentBootId();
    record.started = QDateTime::currentDateTime();
    return record;
}

void RunRecord::addSetupChange(std::int64_t wallClockMs, const QString &field, const QString &value)
{
    // The earliest changes are kept and later ones only counted, so the size of the list plus
    // setupChangesNotKept is the number of changes reported here.
    if (setupChanges.size() >= kSetupChangeLimit) {
        ++setupChangesNotKept;
        return;
    }
    setupChanges.push_back({wallClockMs, field, value});
}
