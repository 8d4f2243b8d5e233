#pragma once
// The batch driver: the run model's front end for a production line. Start,
// then for each planned loop its selection and its exchanges or seconds,
// then Stop, the verdicts and the reports. The engine owns the run: a loop
// ends (loopEnded) only once every exchange on it has been judged, and each
// verdict, report line and progress line is made from the recorder's figures
// for that loop at that moment, so they all agree.

#include "batch/batchoptions.h"
#include "batch/loopresult.h"
#include "batch/progressline.h"
#include "run/runend.h"
#include "run/runoutcomes.h"
#include "stats/runrecord.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <optional>

class BatchSetup;
class RunEngine;
class RunRecorder;
struct ExchangeRecord;

class BatchRun : public QObject {
    Q_OBJECT
public:
    BatchRun(const BatchOptions &options, RunEngine &engine, BatchSetup &setup, RunRecorder &recorder,
             ProgressLine &progress, QObject *parent = nullptr);

    // How the test port is named in messages: "COM3", or its path when the
    // run was given one.
    void setTestPortName(const QString &name) { m_testPortName = name; }
    void start();
    // A signal ends the program: stop, write the reports marked interrupted,
    // exit 128+n.
    void interrupt(int signalNumber);

    const QList<LoopResult> &results() const { return m_results; }

Q_SIGNALS:
    void finished(int exitCode);

private:
    // Why the run ends early: what the bench or the unit did, the exit code,
    // and whether it is the bench's fault (a JUnit error) or the unit's.
    struct EarlyEnd {
        RunEnd ending = RunEnd::Stopped;
        int exitCode = 0;
        QString reason;
        bool benchFault = true;
    };

    void onRecord(const ExchangeRecord &record);
    void onLoopSelected(std::int32_t loop, bool switched);
    void onLoopEnded(std::int32_t loop, bool switched);
    void onRunEnded(RunEnd how);
    void onOpenFailed(const TestPortOpenFailure &failure);
    void endEarly(const EarlyEnd &why, bool stopNow);
    void advance();
    void finish();
    LoopResult verdict(LoopKey key) const;
    ProgressLine::Now progressNow() const;
    QString plannedText() const;
    QString writeReports();
    QString summaryLine(int exitCode, const QString &writeError) const;

    const BatchOptions &m_options;
    RunEngine &m_engine;
    BatchSetup &m_setup;
    RunRecorder &m_recorder;
    ProgressLine &m_progress;
    QString m_testPortName;

    QList<LoopResult> m_results;
    QTimer m_loopTimer;
    QElapsedTimer m_loopClock;
    // The planned loop last asked for, and the loop under test (none between
    // a loop's end and the next selection).
    int m_index = 0;
    std::optional<LoopKey> m_underTest;
    bool m_nextRequested = false;
    bool m_completed = false;
    std::int64_t m_judged = 0;
    bool m_replySeen = false;
    std::optional<EarlyEnd> m_earlyEnd;
    bool m_finishing = false;
    bool m_openFailed = false;
};
