#include "batch/batchrun.h"

#include "batch/batchsetup.h"
#include "batch/exitcodes.h"
#include "batch/junitreport.h"
#include "run/exchangerecord.h"
#include "run/runengine.h"
#include "batch/reportfile.h"
#include "stats/runrecordcsv.h"
#include "stats/runrecordjson.h"

#include <QDateTime>
#include <QStringList>

namespace {
std::int64_t nowMs() { return QDateTime::currentMSecsSinceEpoch(); }
QString yesNo(bool on) { return on ? QStringLiteral("Y") : QStringLiteral("N"); }
} // namespace

BatchRun::BatchRun(const BatchOptions &options, RunEngine &engine, BatchSetup &setup, BatchOperatorUi &ui,
                   ProgressLine &progress, QObject *parent)
      : QObject(parent), m_options(options), m_engine(engine), m_setup(setup), m_ui(ui), m_progress(progress)
{
    m_loopTimer.setSingleShot(true);
    connect(&m_loopTimer, &QTimer::timeout, this, [this] {
        if (!m_finishing && !m_advancing) {
            m_advancing = true;
            nextLoop();
        }
    });
    connect(&m_engine, &RunEngine::exchangeFinished, this, &BatchRun::onRecord);
    m_ui.setListener([this](BatchOperatorUi::Event event, const QString &text) { onOperatorEvent(event, text); });
}

void BatchRun::start()
{
    m_record = RunRecord::startingNow();
    m_record.unit = m_options.unit;
    m_record.operatorName = m_options.operatorName;
    m_record.devices = m_devices;
    m_record.countersAtStart = {m_engine.nPassCount(), m_engine.nErrorCount()};
    const auto field = [this](const char *name, const QString &value) {
        m_record.setup.push_back({QLatin1String(name), value});
    };
    field("Baud", m_setup.baudText());
    field("ComP", m_setup.comPortText());
    field("LPort", m_setup.lptPortText());
    field("PPort", m_setup.overrideAddressText());
    field("UseComm", yesNo(m_setup.comSwitching()));
    field("SendString", yesNo(m_setup.stringMode()));
    field("DoLoop", yesNo(m_setup.loopSwitching()));
    QStringList loops;
    for (int n : m_options.loops)
        loops.append(QString::number(n));
    field("Loops", loops.join(QLatin1Char(',')));
    field("Per loop", plannedText());
    if (m_options.maxErrors)
        field("Max errors", QString::number(*m_options.maxErrors));
    if (m_options.maxErrorRate)
        field("Max error rate", QString::number(*m_options.maxErrorRate));
    m_stats.reset();

    m_index = 0;
    m_setup.setLoopText(QString::number(m_options.loops.at(0)));
    m_switched = m_setup.loopSwitching();
    m_starting = true;
    m_loopClock.start();
    m_engine.guarded([this] { m_engine.btnStartClick(); });
    m_starting = false;
    if (m_endRequested) {
        // The test port could not be opened: the engine said why on stderr.
        Q_EMIT finished(m_ui.permissionRefused() ? ExitCode::kNoPermission : ExitCode::kUnavailable);
        return;
    }
    if (m_finishing)
        return;
    m_stats.loopSelected(m_options.loops.at(0), nowMs(), m_switched);
    if (m_options.seconds)
        m_loopTimer.start(qRound(*m_options.seconds * 1000));
}

void BatchRun::interrupt(int signalNumber)
{
    finishLater(RunEnding::Interrupted, ExitCode::kSignalBase + signalNumber);
}

void BatchRun::onRecord(const ExchangeRecord &record)
{
    if (m_finishing || m_advancing)
        return;
    m_stats.add(record);
    if (record.outcome != ExchangeOutcome::Abandoned)
        ++m_done;
    m_progress.update(progressNow());
    if (!m_options.seconds && m_done >= m_options.exchanges) {
        // After the exchange's handler has returned, as the operator's change would come.
        m_advancing = true;
        QMetaObject::invokeMethod(this, &BatchRun::nextLoop, Qt::QueuedConnection);
    }
}

void BatchRun::onOperatorEvent(BatchOperatorUi::Event event, const QString &)
{
    switch (event) {
    case BatchOperatorUi::Event::EndProgram:
        m_endRequested = true;
        if (!m_starting)
            finishLater(RunEnding::PortLost, ExitCode::kUnavailable);
        break;
    case BatchOperatorUi::Event::Message:
        // The only box of a loop-back run: loop switching failed.
        finishLater(RunEnding::PortLost, ExitCode::kUnavailable);
        break;
    case BatchOperatorUi::Event::Error:
        // A device lost or a port failing during the run.
        finishLater(RunEnding::PortLost, ExitCode::kIoError);
        break;
    }
}

void BatchRun::nextLoop()
{
    if (m_finishing)
        return;
    closeLoop();
    if (++m_index >= m_options.loops.size()) {
        finish(RunEnding::Stopped, std::nullopt);
        return;
    }
    const int loop = m_options.loops.at(m_index);
    m_done = 0;
    m_loopClock.restart();
    m_setup.setLoopText(QString::number(loop));
    m_switched = m_setup.loopSwitching();
    m_advancing = false;
    m_engine.guarded([this] { m_engine.cmbLOOPChange(); });
    if (m_finishing)
        return;
    m_stats.loopSelected(loop, nowMs(), m_switched);
    if (m_options.seconds)
        m_loopTimer.start(qRound(*m_options.seconds * 1000));
}

void BatchRun::closeLoop(std::optional<RunEnding> cutShortBy)
{
    LoopResult result = verdict(m_options.loops.at(m_index));
    // A loop the run broke off did not make its planned exchanges: it never
    // passes, whatever it ran until then.
    if (cutShortBy) {
        result.passed = false;
        const QString cut = QStringLiteral("cut short: ") + runEndingText(*cutShortBy);
        result.reason = result.reason.isEmpty() ? cut : cut + QStringLiteral("; ") + result.reason;
    }
    result.seconds = m_loopClock.elapsed() / 1000.0;
    m_results.append(result);
    m_progress.loopFinished(progressNow(), result.passed, result.reason);
}

LoopResult BatchRun::verdict(int loop) const
{
    LoopResult r;
    r.key = LoopKey::of(loop, m_switched);
    r.reached = true;
    r.counters = m_stats.row(r.key);
    const LoopCounters &c = r.counters;
    QStringList why;
    if (c.exchanges == 0)
        why.append(QStringLiteral("no exchanges"));
    if (m_options.maxErrors && c.errors > *m_options.maxErrors)
        why.append(
            QStringLiteral("%1 errors (%2) over %3").arg(c.errors).arg(r.errorKinds()).arg(*m_options.maxErrors));
    const auto rate = c.errorRatePercent();
    if (m_options.maxErrorRate && rate && *rate > *m_options.maxErrorRate)
        why.append(QStringLiteral("error rate %1 % over %2 %").arg(*rate, 0, 'f', 2).arg(*m_options.maxErrorRate));
    r.passed = why.isEmpty();
    r.reason = why.join(QStringLiteral("; "));
    return r;
}

void BatchRun::finishLater(RunEnding ending, std::optional<int> exitCode)
{
    if (m_finishing)
        return;
    m_finishing = true;
    m_loopTimer.stop();
    QMetaObject::invokeMethod(
        this, [this, ending, exitCode] { finish(ending, exitCode); }, Qt::QueuedConnection);
}

void BatchRun::finish(RunEnding ending, std::optional<int> exitCode)
{
    m_finishing = true;
    m_loopTimer.stop();
    if (m_engine.testRunning())
        m_engine.guarded([this] { m_engine.btnStopClick(); });
    // A loop cut short still gets its verdict on what it ran; an ending
    // other than the planned one fails it.
    if (m_results.size() == m_index && m_index < m_options.loops.size())
        closeLoop(ending == RunEnding::Stopped ? std::nullopt : std::optional<RunEnding>(ending));
    for (qsizetype i = m_results.size(); i < m_options.loops.size(); ++i) {
        LoopResult notReached;
        notReached.key = LoopKey::of(m_options.loops.at(i), m_switched);
        notReached.reason = QStringLiteral("not reached");
        m_results.append(notReached);
    }
    bool allPassed = true;
    for (const LoopResult &r : m_results) {
        m_record.loopVerdicts.push_back({r.key, r.passed, r.reason});
        allPassed = allPassed && r.passed;
    }
    const bool completed = ending == RunEnding::Stopped;
    m_record.runPassed = completed && allPassed;
    m_record.ended = QDateTime::currentDateTime();
    m_record.ending = ending;
    m_record.countersAtEnd = {m_engine.nPassCount(), m_engine.nErrorCount()};
    int code = exitCode.value_or(allPassed ? ExitCode::kPassed : ExitCode::kFailed);
    const QString writeError = writeReports(m_record);
    if (!writeError.isEmpty() && code <= ExitCode::kFailed)
        code = ExitCode::kIoError;
    m_progress.summary(summaryLine(ending, code, writeError));
    Q_EMIT finished(code);
}

QString BatchRun::writeReports(const RunRecord &record)
{
    QStringList errors;
    if (!m_options.reportPath.isEmpty())
        errors.append(ReportFile::write(m_options.reportPath, [&] { return RunRecordJson::toJson(record, m_stats); }));
    if (!m_options.csvPath.isEmpty())
        errors.append(ReportFile::write(m_options.csvPath, [this] { return RunRecordCsv::toCsv(m_stats); }));
    if (!m_options.junitPath.isEmpty()) {
        JUnitReport junit;
        junit.suiteName = QStringLiteral("vodrik2 %1").arg(m_options.unit.value_or(QStringLiteral("unit")));
        junit.started = record.started;
        junit.host = record.host;
        junit.unit = m_options.unit.value_or(QString());
        junit.operatorName = m_options.operatorName.value_or(QString());
        junit.interrupted = record.ending == RunEnding::Interrupted;
        junit.loops = m_results;
        errors.append(ReportFile::write(m_options.junitPath, [&junit] { return junit.toXml(); }));
    }
    errors.removeAll(QString());
    return errors.join(QStringLiteral("; "));
}

QString BatchRun::summaryLine(RunEnding ending, int exitCode, const QString &writeError) const
{
    QStringList failed;
    for (const LoopResult &r : m_results)
        if (r.reached && !r.passed)
            failed.append(r.key.label());
    QString verdict;
    if (ending == RunEnding::Interrupted)
        verdict = QStringLiteral("INTERRUPTED");
    else if (ending != RunEnding::Stopped)
        verdict = QStringLiteral("ABORTED");
    else
        verdict = failed.isEmpty() ? QStringLiteral("PASS") : QStringLiteral("FAIL");
    QString line = QStringLiteral("vodrik2: %1: %2 loops, failed: %3")
                       .arg(verdict)
                       .arg(m_options.loops.size())
                       .arg(failed.isEmpty() ? QStringLiteral("none") : failed.join(QLatin1Char(',')));
    QStringList paths;
    for (const QString &p : {m_options.reportPath, m_options.junitPath, m_options.csvPath})
        if (!p.isEmpty())
            paths.append(p);
    if (!paths.isEmpty())
        line += QStringLiteral("; reports: ") + paths.join(QStringLiteral(", "));
    if (!writeError.isEmpty())
        line += QStringLiteral("; ") + writeError;
    return line + QStringLiteral("; exit %1").arg(exitCode);
}

ProgressLine::Now BatchRun::progressNow() const
{
    ProgressLine::Now now;
    now.loopIndex = m_index + 1;
    now.loopCount = int(m_options.loops.size());
    now.loop = m_options.loops.value(m_index);
    now.done = m_done;
    now.planned = plannedText();
    now.errors = m_stats.row(LoopKey::of(now.loop, m_switched)).errors;
    now.elapsedSeconds = m_loopClock.elapsed() / 1000.0;
    return now;
}

QString BatchRun::plannedText() const
{
    return m_options.seconds ? QStringLiteral("%1 s").arg(*m_options.seconds) : QString::number(m_options.exchanges);
}
