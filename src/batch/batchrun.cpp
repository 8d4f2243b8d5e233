/*
 * Drives one unattended run over the chosen loops and turns it into verdicts, reports and an exit
 * code. start begins with the first loop and the engine's signals carry the run on: onRecord, or
 * the loop timer with --seconds, calls advance when a loop has had its share, onLoopEnded judges
 * it and onLoopSelected opens the next. Failures and signals go through endEarly, where the first
 * cause wins. The run's end leads to finish, which adds the loops not run, hands over the
 * verdicts, writes the reports and emits finished; a test port that will not open skips finish.
 */
#include "batch/batchrun.h"

#include "batch/batchsetup.h"
#include "batch/exitcodes.h"
#include "batch/junitreport.h"
#include "ports/deviceadvice.h"
#include "run/exchangerecord.h"
#include "run/runengine.h"
#include "batch/reportfile.h"
#include "stats/atomicfile.h"
#include "stats/runrecorder.h"
#include "stats/runrecordwriter.h"
#include "stats/runrecordcsv.h"
#include "stats/runrecordjson.h"

#include <QStringList>

#include <cstdio>

namespace {
void say(const QString &line)
{
    std::fputs((line + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

QString openFailureText(OpenFailureKind kind)
{
    // Without a default label a compiler can warn when a kind is added; the return below the
    // switch gives such a kind the general text.
    switch (kind) {
    case OpenFailureKind::Missing:
        return QStringLiteral("no such device");
    case OpenFailureKind::Refused:
        return QStringLiteral("permission denied");
    case OpenFailureKind::InUse:
        return QStringLiteral("in use by another program");
    case OpenFailureKind::Other:
        break;
    }
    return QStringLiteral("cannot open");
}
} // namespace

BatchRun::BatchRun(const BatchOptions &options, RunEngine &engine, BatchSetup &setup, RunRecorder &recorder,
                   ProgressLine &progress, QObject *parent)
      : QObject(parent), m_options(options), m_engine(engine), m_setup(setup), m_recorder(recorder),
        m_progress(progress)
{
    m_loopTimer.setSingleShot(true);
    // The flags are tested again here because a second advance while a loop change is pending
    // would move m_index twice and skip a loop.
    connect(&m_loopTimer, &QTimer::timeout, this, [this] {
        if (!m_finishing && !m_nextRequested && !m_earlyEnd)
            advance();
    });
    // The recorder was connected first: the figures it keeps already hold
    // the exchange or the selection each of these hears of.
    connect(&m_engine, &RunEngine::exchangeFinished, this, &BatchRun::onRecord);
    connect(&m_engine, &RunEngine::loopSelected, this, &BatchRun::onLoopSelected);
    connect(&m_engine, &RunEngine::loopEnded, this, &BatchRun::onLoopEnded);
    connect(&m_engine, &RunEngine::runEnded, this, &BatchRun::onRunEnded);
    connect(&m_engine, &RunEngine::testPortOpenFailed, this, &BatchRun::onOpenFailed);
    connect(&m_engine, &RunEngine::loopSelectionFailed, this, [this](const LoopSelectionFailure &f) {
        endEarly({RunEnd::Stopped, ExitCode::kUnavailable,
                  QStringLiteral("loop selection failed%1: %2")
                      .arg(f.device.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(f.device), f.reason)},
                 true);
    });
    connect(&m_engine, &RunEngine::testPortLost, this, [this](const TestPortLoss &) {
        endEarly({RunEnd::PortLost, ExitCode::kIoError, QStringLiteral("cut short: port lost")}, true);
    });
    connect(&m_engine, &RunEngine::operationFailed, this, [this](const OperationFailure &failure) {
        // The idle step does not resume after an error: the run cannot go on.
        endEarly({failure.kind == OperationFailure::Kind::Port ? RunEnd::PortLost : RunEnd::Stopped, ExitCode::kIoError,
                  QStringLiteral("cut short: an error ended the run")},
                 true);
    });
}

void BatchRun::start()
{
    std::vector<RunRecord::Field> own;
    QStringList loops;
    for (int n : m_options.loops)
        loops.append(QString::number(n));
    own.push_back({QStringLiteral("loops"), loops.join(QLatin1Char(','))});
    own.push_back({QStringLiteral("perLoop"), plannedText()});
    if (m_options.maxErrors)
        own.push_back({QStringLiteral("maxErrors"), QString::number(*m_options.maxErrors)});
    if (m_options.maxErrorRate)
        own.push_back({QStringLiteral("maxErrorRate"), QString::number(*m_options.maxErrorRate)});
    own.push_back({QStringLiteral("giveUpAfter"), QString::number(m_options.giveUpAfter)});
    m_recorder.setBatchDetails(m_options.unit, m_options.operatorName, own);
    // Set before the engine starts, so the record's end waits until finish has the verdicts, or
    // until onOpenFailed saves without them.
    m_recorder.holdEndForVerdicts(true);
    if (m_options.part)
        m_recorder.setPart(*m_options.part);

    m_index = 0;
    // Needs at least one loop: the default list has eight, and parse refuses an empty one.
    m_setup.setLoop(m_options.loops.at(0));
    m_engine.guarded([this] { m_engine.start(); });
}

// If the run is already ending for another reason, endEarly ignores the signal and the first cause
// keeps its exit code.
void BatchRun::interrupt(int signalNumber)
{
    endEarly({RunEnd::Interrupted, ExitCode::kSignalBase + signalNumber, QStringLiteral("cut short: interrupted")},
             true);
}

void BatchRun::onOpenFailed(const TestPortOpenFailure &failure)
{
    // Before the first exchange: one line naming the device, no reports.
    m_openFailed = true;
    // Without a port name the text is "COM" and the number. The device follows in parentheses
    // unless it is the same as the name.
    const QString name = m_testPortName.isEmpty() ? QStringLiteral("COM") + failure.comNumber : m_testPortName;
    const QString device = name == failure.device ? QString() : QStringLiteral(" (%1)").arg(failure.device);
    const QString advice = failure.kind == OpenFailureKind::Refused ? permissionAdvice(failure.device) : QString();
    say(QStringLiteral("vodrik2: test port %1%2: %3: %4%5")
            .arg(name, device, openFailureText(failure.kind), failure.reason, advice));
    const int code = failure.kind == OpenFailureKind::Refused ? ExitCode::kNoPermission : ExitCode::kUnavailable;
    // Set directly, not through endEarly, as there is no run to stop and finish must not follow.
    m_earlyEnd = EarlyEnd{RunEnd::OpenFailed, code, QStringLiteral("the test port would not open"), true};
    // No verdicts to wait for: the record's end goes out now.
    m_recorder.saveNow();
    if (!m_finishing) {
        // Makes a later finish return at once. The signal is queued, so it goes out from the event
        // loop, after the engine's own signal has been handled.
        m_finishing = true;
        QMetaObject::invokeMethod(
            this, [this, code] { Q_EMIT finished(code); }, Qt::QueuedConnection);
    }
}

void BatchRun::onRecord(const ExchangeRecord &record)
{
    // An abandoned exchange is no evidence about the unit, so it counts neither towards
    // giveUpAfter nor as a reply.
    if (m_finishing || m_earlyEnd || record.outcome == ExchangeOutcome::Abandoned)
        return;
    ++m_judged;
    if (record.outcome != ExchangeOutcome::TimeOut)
        m_replySeen = true;
    // m_judged runs on across loops: with 5 exchanges per loop and a limit of 20, a silent unit is
    // given up in the fourth. A single outcome other than a time-out, even a faulty one, switches
    // this check off for the rest of the run.
    if (!m_replySeen && m_options.giveUpAfter > 0 && m_judged >= m_options.giveUpAfter) {
        endEarly({RunEnd::Stopped, ExitCode::kUnitSilent,
                  QStringLiteral("the unit answered nothing: the first %1 exchanges all timed out").arg(m_judged),
                  false},
                 false);
        return;
    }
    m_progress.update(progressNow());
    // With --seconds the timer decides instead. Between loops there is nothing to count, and a
    // change already asked for must not be asked for again.
    if (m_options.seconds || m_nextRequested || !m_underTest)
        return;
    // The row already includes this exchange, so with 1000 planned the 1000th report moves on. An
    // exchange that belongs to another loop does not.
    if (LoopKey::of(record.loop, record.switched) == *m_underTest &&
        m_recorder.statistics().row(*m_underTest).exchanges >= m_options.exchanges)
        advance();
}

void BatchRun::advance()
{
    // Asked for while the exchange that reached the target is still being
    // reported: the engine runs it once that exchange is over.
    m_nextRequested = true;
    m_loopTimer.stop();
    if (m_index + 1 >= m_options.loops.size()) {
        // Marks that the last loop had its full share, before the stop brings onLoopEnded, which
        // would otherwise be free to call the loop cut short.
        m_completed = true;
        m_engine.stopAfterExchange();
        return;
    }
    ++m_index;
    const int loop = m_options.loops.at(m_index);
    m_setup.setLoop(loop);
    m_engine.guarded([this, loop] { m_engine.selectLoop(loop); });
}

void BatchRun::onLoopSelected(std::int32_t loop, bool switched)
{
    if (m_finishing || m_earlyEnd)
        return;
    // Clock and timer start here and not in advance, so the time spent switching does not count
    // towards the loop. Clearing m_nextRequested lets advance be called again.
    m_underTest = LoopKey::of(loop, switched);
    m_nextRequested = false;
    m_loopClock.start();
    if (m_options.seconds)
        m_loopTimer.start(qRound(*m_options.seconds * 1000));
}

void BatchRun::onLoopEnded(std::int32_t loop, bool switched)
{
    const LoopKey key = LoopKey::of(loop, switched);
    // Only the loop under test gets a result, and only once, since m_underTest is reset below.
    // That keeps m_results in step with m_options.loops, index by index, which finish depends on.
    if (m_finishing || m_results.size() >= m_options.loops.size() || !m_underTest || !(key == *m_underTest))
        return;
    m_underTest.reset();
    m_loopTimer.stop();
    LoopResult result = verdict(key);
    result.seconds = m_loopClock.isValid() ? m_loopClock.elapsed() / 1000.0 : 0;
    // A loop the run broke off did not make its planned exchanges.
    const bool cutShort = m_earlyEnd && !m_completed && (m_earlyEnd->benchFault || result.passed());
    // A bench fault outranks the verdict but keeps its text: "cut short: port lost; 3 errors (...)
    // over 0". A passing loop broken off by a silent unit becomes Failed. If that loop had failed
    // anyway, the branch below replaces its error count with the one reason that matters, that the
    // unit answered nothing.
    if (cutShort) {
        result.kind = m_earlyEnd->benchFault ? LoopResult::Kind::BenchError : LoopResult::Kind::Failed;
        result.reason =
            result.reason.isEmpty() ? m_earlyEnd->reason : m_earlyEnd->reason + QStringLiteral("; ") + result.reason;
    } else if (m_earlyEnd && !m_earlyEnd->benchFault) {
        result.kind = LoopResult::Kind::Failed;
        result.reason = m_earlyEnd->reason;
    }
    m_results.append(result);
    // m_index may already stand on the next loop and m_underTest is empty, so position, loop and
    // counts are taken from the result.
    ProgressLine::Now now = progressNow();
    now.loopIndex = int(m_results.size());
    now.loop = loop;
    now.done = result.counters.exchanges;
    now.errors = result.counters.errors;
    now.elapsedSeconds = result.seconds;
    m_progress.loopFinished(now, result.passed(), result.reason);
}

void BatchRun::endEarly(const EarlyEnd &why, bool stopNow)
{
    if (m_finishing || m_earlyEnd)
        return;
    // Stored before the engine is stopped, because onLoopEnded reads it to judge the loop that the
    // stop breaks off.
    m_earlyEnd = why;
    m_loopTimer.stop();
    if (m_engine.snapshot().state != RunState::Running) {
        // A run ended inside an exchange's wait (its port lost) is told
        // ended once that wait comes back: onRunEnded finishes then, so the
        // record says how it ended.
        if (!m_engine.snapshot().exchangeInFlight)
            QMetaObject::invokeMethod(this, &BatchRun::finish, Qt::QueuedConnection);
        return;
    }
    // A bench fault or a signal stops at once (the exchange in flight is
    // given up); a silent unit's last time-out is judged first.
    if (stopNow)
        m_engine.guarded([this] { m_engine.stop(); });
    else
        m_engine.stopAfterExchange();
}

void BatchRun::onRunEnded(RunEnd how)
{
    // After a failed open, onOpenFailed has already arranged the finished signal itself.
    if (m_finishing || m_openFailed)
        return;
    if (how == RunEnd::PortLost && !m_earlyEnd)
        m_earlyEnd = EarlyEnd{RunEnd::PortLost, ExitCode::kIoError, QStringLiteral("cut short: port lost"), true};
    // After the handler that ended the run has returned.
    QMetaObject::invokeMethod(this, &BatchRun::finish, Qt::QueuedConnection);
}

LoopResult BatchRun::verdict(LoopKey key) const
{
    LoopResult r;
    r.key = key;
    r.counters = m_recorder.statistics().row(key);
    const LoopCounters &c = r.counters;
    QStringList why;
    // Zero exchanges also means zero errors, which would pass the count limit below.
    if (c.exchanges == 0)
        why.append(QStringLiteral("no exchanges"));
    // A count equal to the limit passes: with 0 allowed the first error fails the loop, with 5 the
    // sixth. Both limits are checked, so the reason can name both.
    if (m_options.maxErrors && c.errors > *m_options.maxErrors)
        why.append(
            QStringLiteral("%1 errors (%2) over %3").arg(c.errors).arg(r.errorKinds()).arg(*m_options.maxErrors));
    const auto rate = c.errorRatePercent();
    if (m_options.maxErrorRate && rate && *rate > *m_options.maxErrorRate)
        why.append(QStringLiteral("error rate %1 % over %2 %").arg(*rate, 0, 'f', 2).arg(*m_options.maxErrorRate));
    r.kind = why.isEmpty() ? LoopResult::Kind::Passed : LoopResult::Kind::Failed;
    r.reason = why.join(QStringLiteral("; "));
    return r;
}

void BatchRun::finish()
{
    // May be queued from endEarly as well as from onRunEnded; the first call does the work, so
    // finished goes out once.
    if (m_finishing)
        return;
    m_finishing = true;
    m_loopTimer.stop();
    if (m_engine.snapshot().state == RunState::Running)
        m_engine.guarded([this] { m_engine.stop(); });
    // Gives the loops without a result one each, so the reports cover the whole plan in its order.
    for (qsizetype i = m_results.size(); i < m_options.loops.size(); ++i) {
        LoopResult notRun;
        notRun.key = LoopKey::of(m_options.loops.at(i), m_setup.loopSwitching());
        notRun.kind = LoopResult::Kind::NotRun;
        notRun.reason = QStringLiteral("not run");
        if (m_earlyEnd)
            notRun.reason += QStringLiteral(": ") + m_earlyEnd->reason;
        // A loop whose selection failed is the bench's fault, not skipped.
        if (i == m_results.size() && m_earlyEnd && m_earlyEnd->exitCode == ExitCode::kUnavailable && i == m_index) {
            // m_index marks the loop whose selection was under way; those after it stay "not run"
            // with the same reason added.
            notRun.kind = LoopResult::Kind::BenchError;
            notRun.reason = m_earlyEnd->reason;
        }
        m_results.append(notRun);
    }
    bool allPassed = true;
    std::vector<RunRecord::LoopVerdict> verdicts;
    for (const LoopResult &r : m_results) {
        verdicts.push_back({r.key, r.passed(), r.reason});
        allPassed = allPassed && r.passed();
    }
    const bool completed = m_completed && !m_earlyEnd;
    std::optional<RunEnd> ending;
    if (m_earlyEnd && m_earlyEnd->ending == RunEnd::Interrupted)
        ending = RunEnd::Interrupted;
    // As the summary line says it: cut short by a signal, the bench's fault,
    // or the unit's verdict.
    RunResult result = completed && allPassed ? RunResult::Passed : RunResult::Failed;
    if (m_earlyEnd && m_earlyEnd->ending == RunEnd::Interrupted)
        result = RunResult::Aborted;
    else if (m_earlyEnd && m_earlyEnd->benchFault)
        result = RunResult::Error;
    // Has to come before writeReports, which saves this record and copies it into the reports.
    m_recorder.setVerdicts(verdicts, completed && allPassed, ending, result);
    // The cause of an early end decides the code, even if the loops judged so far all passed.
    int code = m_earlyEnd ? m_earlyEnd->exitCode : (allPassed ? ExitCode::kPassed : ExitCode::kFailed);
    const QString writeError = writeReports();
    // Only a plain pass or fail gives way to the write error; the higher code of an early end
    // stays, and the summary line still tells of the report.
    if (!writeError.isEmpty() && code <= ExitCode::kFailed)
        code = ExitCode::kIoError;
    m_progress.summary(summaryLine(code, writeError));
    Q_EMIT finished(code);
}

QString BatchRun::writeReports()
{
    // Collects the problems instead of returning at the first, so one report that fails does not
    // keep the others from being written. Empty strings stand for success and are removed at the
    // end.
    QStringList errors;
    // The run's own record under runs/, like every run's; --report and --csv
    // are copies of the same record.
    errors.append(m_recorder.saveNow());
    const RunRecord &record = m_recorder.record();
    if (!m_options.reportPath.isEmpty())
        errors.append(ReportFile::write(m_options.reportPath,
                                        [&] { return RunRecordJson::toJson(record, m_recorder.statistics()); }));
    if (!m_options.csvPath.isEmpty())
        errors.append(
            ReportFile::write(m_options.csvPath, [this] { return RunRecordCsv::toCsv(m_recorder.statistics()); }));
    if (!m_options.junitPath.isEmpty()) {
        JUnitReport junit;
        junit.suiteName = QStringLiteral("vodrik2 %1").arg(m_options.unit.value_or(QStringLiteral("unit")));
        junit.started = record.started;
        junit.host = record.host;
        junit.unit = m_options.unit.value_or(QString());
        junit.operatorName = m_options.operatorName.value_or(QString());
        junit.interrupted = record.ending == RunEnd::Interrupted;
        junit.loops = m_results;
        errors.append(ReportFile::write(m_options.junitPath, [&junit] { return junit.toXml(); }));
    }
    errors.removeAll(QString());
    return errors.join(QStringLiteral("; "));
}

QString BatchRun::summaryLine(int exitCode, const QString &writeError) const
{
    QStringList failed;
    // Loops not run are not listed as failed.
    for (const LoopResult &r : m_results)
        if (r.kind == LoopResult::Kind::Failed || r.kind == LoopResult::Kind::BenchError)
            failed.append(r.key.label());
    QString verdict;
    if (m_earlyEnd && m_earlyEnd->ending == RunEnd::Interrupted)
        verdict = QStringLiteral("INTERRUPTED");
    else if (m_earlyEnd && m_earlyEnd->benchFault)
        verdict = QStringLiteral("ABORTED");
    else
        verdict = failed.isEmpty() ? QStringLiteral("PASS") : QStringLiteral("FAIL");
    QString line = QStringLiteral("vodrik2: %1: %2 loops, failed: %3")
                       .arg(verdict)
                       .arg(m_options.loops.size())
                       .arg(failed.isEmpty() ? QStringLiteral("none") : failed.join(QLatin1Char(',')));
    if (m_earlyEnd)
        line += QStringLiteral(" (%1)").arg(m_earlyEnd->reason);
    QStringList paths;
    if (!m_recorder.jsonPath().isEmpty())
        paths.append(m_recorder.jsonPath());
    // Paths appear as they were typed, so standard output shows as "-".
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
    // value gives 0 for an index outside the list, where at would assert.
    now.loop = m_options.loops.value(m_index);
    now.planned = plannedText();
    // Between loops there is no row to read, so the counts are left as the new Now has them.
    if (m_underTest) {
        const LoopCounters &row = m_recorder.statistics().row(*m_underTest);
        now.done = row.exchanges;
        now.errors = row.errors;
    }
    now.elapsedSeconds = m_loopClock.isValid() ? m_loopClock.elapsed() / 1000.0 : 0;
    return now;
}

QString BatchRun::plannedText() const
{
    // Gives "30 s" or "1000"; the run record and the progress line share this wording.
    return m_options.seconds ? QStringLiteral("%1 s").arg(*m_options.seconds) : QString::number(m_options.exchanges);
}
