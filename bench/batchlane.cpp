/*
 * Runs the built program as a child process, one segment at a time, and adds its figures to the
 * totals of the mode. measure() frees the line, takes wall and CPU time around the child, then
 * reads the exchanges and the loop's times from the JSON report the child wrote. A reason in
 * notMeasured ends a mode for good: later segments return at once, and modeJson() gives the reason
 * in place of the figures.
 */
#include "batchlane.h"

#include "benchclock.h"
#include "run/runengine.h"
#include "spanstats.h"
#include "toolrig.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

namespace {

// CPU of the children reaped so far: the batch process is the one reaped
// between two readings.
bench::CpuTime childrenCpu()
{
    rusage ru{};
    getrusage(RUSAGE_CHILDREN, &ru);
    return {double(ru.ru_utime.tv_sec) + ru.ru_utime.tv_usec / 1e6,
            double(ru.ru_stime.tv_sec) + ru.ru_stime.tv_usec / 1e6};
}

// Expects an object with an ISO time under "utc"; anything else gives an invalid time, which
// measure() tests for.
QDateTime instant(const QJsonValue &v)
{
    return QDateTime::fromString(v.toObject().value(QLatin1String("utc")).toString(), Qt::ISODateWithMs);
}

} // namespace

BatchLane::BatchLane(bool on, const QString &notOnReason)
{
    if (!on)
        for (Mode &m : m_modes)
            m.notMeasured = QStringLiteral("skipped: ") + notOnReason;
}

void BatchLane::measure(ToolRig &rig, bool stringMode, double seconds, double windowPerSecond)
{
    // Index 0 is the char mode and 1 the string mode; addTo() relies on the same order.
    Mode &m = m_modes[stringMode ? 1 : 0];
    // This comes before the port is closed, so a mode that is off or has failed leaves the
    // window's line alone.
    if (!m.notMeasured.isEmpty())
        return;
    // The window holds its line (and Qt's lock file on it) while stopped.
    rig.form().engine().closeTestPort();

    // The directory is removed with its content on return, so the report has to be read within
    // this function.
    QTemporaryDir out;
    const QString report = out.filePath(QStringLiteral("batch.json"));
    QProcess batch;
    batch.setProgram(QStringLiteral(VODRIK2_PATH));
    // The setup the window saved at its Start, as the production line uses it.
    batch.setArguments(
        {QStringLiteral("--batch"), QStringLiteral("--settings-dir"), rig.programDir(), QStringLiteral("--com"),
         QStringLiteral("1"), QStringLiteral("--switch"), QStringLiteral("none"), QStringLiteral("--loops"),
         QStringLiteral("1"), QStringLiteral("--seconds"), QString::number(seconds), QStringLiteral("--mode"),
         QLatin1String(stringMode ? "string" : "char"), QStringLiteral("--quiet"), QStringLiteral("--report"), report});
    batch.setProcessChannelMode(QProcess::MergedChannels);
    // The child's CPU time shows up here only once it has been reaped, which waitForFinished()
    // does, so the second reading must follow that wait. Another child reaped in between would be
    // charged to the batch run too.
    const bench::CpuTime c0 = childrenCpu();
    const std::int64_t t0 = bench::monotonicNs();
    batch.start();
    // The segment gets a minute on top for start-up and reports: 2.5 seconds gives a limit of
    // 62500 ms.
    const bool done = batch.waitForFinished(int(seconds * 1000) + 60000);
    const std::int64_t t1 = bench::monotonicNs();
    const bench::CpuTime c1 = childrenCpu();
    // Only the last line of the merged output is kept, to go into a failure's text.
    const QString said = QString::fromLocal8Bit(batch.readAll()).trimmed().section(QLatin1Char('\n'), -1);
    if (!done) {
        batch.kill();
        batch.waitForFinished();
        m.notMeasured = QStringLiteral("failed: no end of the batch run");
        return;
    }
    // Exit codes 0 and 1 both go on to the record, which then decides; a crash or a higher code
    // ends the mode.
    if (batch.exitStatus() != QProcess::NormalExit || batch.exitCode() > 1) {
        m.notMeasured = QStringLiteral("failed: exit %1: %2").arg(batch.exitCode()).arg(said);
        return;
    }
    // A report that is absent or does not parse becomes an empty object, whose invalid times are
    // caught below.
    QFile file(report);
    const QJsonObject record =
        file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
    const QString current = record.value(QLatin1String("currentLoop")).toString();
    QDateTime selected;
    // The loop is found by its label; should several rows carry it, the last one counts.
    for (const QJsonValue &row : record.value(QLatin1String("loops")).toArray())
        if (row.toObject().value(QLatin1String("label")).toString() == current)
            selected =
                instant(row.toObject().value(QLatin1String("selected")).toObject().value(QLatin1String("first")));
    const QDateTime ended = instant(record.value(QLatin1String("end")));
    // Past this check the span is at least one millisecond, so the division by runSeconds below is
    // sound.
    if (!selected.isValid() || !ended.isValid() || selected >= ended) {
        m.notMeasured = QStringLiteral("failed: no loop time in the run record (%1)").arg(said);
        return;
    }
    const QJsonObject total = record.value(QLatin1String("total")).toObject();
    const std::int64_t exchanges = total.value(QLatin1String("exchanges")).toInteger();
    const double runSeconds = double(selected.msecsTo(ended)) / 1000.0;
    // The totals change only after every check has passed, so a failed segment adds nothing to
    // them.
    m.exchanges += exchanges;
    m.errors += total.value(QLatin1String("errors")).toInteger();
    m.seconds += runSeconds;
    m.processSeconds += double(t1 - t0) / 1e9;
    m.cpuUser += c1.user - c0.user;
    m.cpuSys += c1.sys - c0.sys;
    ++m.runs;
    // 900 exchanges in 2 s against a window rate of 500 per second give 0.9. A round without a
    // window rate adds no ratio, so there can be fewer ratios than runs.
    if (windowPerSecond > 0)
        m.ratios.push_back(double(exchanges) / runSeconds / windowPerSecond);
}

QJsonObject BatchLane::modeJson(const Mode &m) const
{
    QJsonObject o;
    // A mode that has failed gives its reason even if earlier segments succeeded; one that never
    // ran and has no reason is reported as skipped.
    if (!m.notMeasured.isEmpty() || m.runs == 0) {
        o.insert(QLatin1String("not_measured"), m.runs == 0 && m.notMeasured.isEmpty()
                                                    ? QStringLiteral("skipped: mode not run (--rate-only)")
                                                    : m.notMeasured);
        return o;
    }
    o.insert(QLatin1String("runs"), m.runs);
    o.insert(QLatin1String("exchanges"), double(m.exchanges));
    o.insert(QLatin1String("errors"), double(m.errors));
    o.insert(QLatin1String("seconds"), m.seconds);
    o.insert(QLatin1String("per_second"), m.seconds > 0 ? double(m.exchanges) / m.seconds : 0.0);
    o.insert(QLatin1String("process_seconds"), m.processSeconds);
    o.insert(QLatin1String("process_cpu_user_s"), m.cpuUser);
    o.insert(QLatin1String("process_cpu_sys_s"), m.cpuSys);
    return o;
}

// The ratios go in even for a mode marked not_measured, so rounds finished before a failure still
// show there.
void BatchLane::addTo(QJsonObject &rate) const
{
    rate.insert(QLatin1String("batch_single"), modeJson(m_modes[0]));
    rate.insert(QLatin1String("ratio_single_batch"), spanStats(m_modes[0].ratios));
    rate.insert(QLatin1String("batch_string"), modeJson(m_modes[1]));
    rate.insert(QLatin1String("ratio_string_batch"), spanStats(m_modes[1].ratios));
}
