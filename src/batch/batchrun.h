#pragma once
// The batch driver: the operator's clicks without the operator. Start, then
// for each loop the loop box's text and its change handler, as an operator
// changes the loop during a run; each loop runs for its exchanges or seconds,
// counted from the engine's exchange records; then Stop, the verdicts and the
// reports. The exchanges themselves are the engine's, untouched.

#include "batch/batchoperatorui.h"
#include "batch/batchoptions.h"
#include "batch/loopresult.h"
#include "batch/progressline.h"
#include "stats/loopstatistics.h"
#include "stats/runrecord.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <optional>

class BatchSetup;
class RunEngine;
struct ExchangeRecord;

class BatchRun : public QObject {
    Q_OBJECT
public:
    BatchRun(const BatchOptions &options, RunEngine &engine, BatchSetup &setup, BatchOperatorUi &ui,
             ProgressLine &progress, QObject *parent = nullptr);

    // The test port's device as resolved, for the record's devices.
    void setDevices(std::vector<RunRecord::Device> devices) { m_devices = std::move(devices); }
    void start();
    // SIGINT or SIGTERM: stop, write the reports marked interrupted, exit 128+n.
    void interrupt(int signalNumber);

    const QList<LoopResult> &results() const { return m_results; }

Q_SIGNALS:
    void finished(int exitCode);

private:
    void onRecord(const ExchangeRecord &record);
    void onOperatorEvent(BatchOperatorUi::Event event, const QString &text);
    void selectCurrentLoop();
    void nextLoop();
    void closeLoop(std::optional<RunEnding> cutShortBy = std::nullopt);
    void finishLater(RunEnding ending, std::optional<int> exitCode);
    void finish(RunEnding ending, std::optional<int> exitCode);
    LoopResult verdict(int loop) const;
    ProgressLine::Now progressNow() const;
    QString plannedText() const;
    QString writeReports(const RunRecord &record);
    QString summaryLine(RunEnding ending, int exitCode, const QString &writeError) const;

    const BatchOptions &m_options;
    RunEngine &m_engine;
    BatchSetup &m_setup;
    BatchOperatorUi &m_ui;
    ProgressLine &m_progress;

    RunRecord m_record;
    LoopStatistics m_stats;
    std::vector<RunRecord::Device> m_devices;
    QList<LoopResult> m_results;
    QTimer m_loopTimer;
    QElapsedTimer m_loopClock;
    int m_index = 0;
    bool m_switched = true;
    std::int64_t m_done = 0;
    bool m_starting = false;
    bool m_endRequested = false;
    bool m_advancing = false;
    bool m_finishing = false;
};
