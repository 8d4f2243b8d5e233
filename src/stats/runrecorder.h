#pragma once
// Keeps the statistics and the run record of the engine's runs: at Start it
// resets the statistics and starts a record with the setup as the boxes hold
// it, takes every exchange and loop selection, notes the operator's setup
// changes, and writes the record every minute during the run and once at its
// end (Stop, Close, the port lost, the open failed, a signal that ends the
// program). A record that cannot be
// written is said once on standard error and kept for the statistics window;
// it never stops a run.
//
// statisticsChanged() comes at most once per notify interval (250 ms) while
// exchanges arrive, so a window refreshes from it without polling.

#include "run/runend.h"
#include "stats/loopstatistics.h"
#include "stats/runrecord.h"
#include "stats/runrecordwriter.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>
#include <optional>

class OperatorUi;
struct RunSnapshot;
class RunEngine;
class RunSetup;

class RunRecorder : public QObject {
    Q_OBJECT
public:
    static constexpr int kPeriodicWriteMs = 60'000;
    static constexpr int kNotifyMs = 250;

    RunRecorder(RunEngine &engine, RunSetup &setup, OperatorUi &ui,
                QString directory = RunRecordWriter::defaultDirectory(), QObject *parent = nullptr);

    const LoopStatistics &statistics() const { return m_statistics; }
    std::optional<LoopKey> currentLoop() const { return m_statistics.currentLoop(); }
    // The record as it stands (empty before the first Start).
    const RunRecord &record() const { return m_record; }
    bool recording() const { return m_recording; }
    // Batch mode: the unit, the operator and the run's own options, put into
    // the record of every run started from here on.
    void setBatchDetails(std::optional<QString> unit, std::optional<QString> operatorName,
                         std::vector<RunRecord::Field> options);
    // The unit under test that runs started from here on record (the
    // window's "Unit under test"); none when empty.
    void setUnit(const QString &unit);
    // The unit's part number that runs started from here on record; none
    // when empty.
    void setPart(const QString &part);
    // The bench's name in the plant ([HISTORY] Station=); empty: the host name.
    void setStation(const QString &station) { m_station = station; }
    // The test port was given by its device path: records name it by that.
    void nameTestPortByPath(bool on) { m_testPortByPath = on; }
    // Batch mode: the loops' verdicts and the run's, and how the run ended
    // when batch mode knows better (a signal); written with the next write.
    void setVerdicts(std::vector<RunRecord::LoopVerdict> loops, std::optional<bool> runPassed,
                     std::optional<RunEnd> ending = std::nullopt, std::optional<RunResult> result = std::nullopt);
    // Batch mode: a run's end is written by saveNow() once the verdicts are
    // in, not when the engine tells the end, so the record's end is written
    // once and never without its verdicts.
    void holdEndForVerdicts(bool on) { m_holdEnd = on; }
    // Writes the record now; empty on success, otherwise what went wrong.
    // Before any Start there is nothing to write.
    QString saveNow();
    // A signal ends the program during a run: the record ends "interrupted"
    // and is written now. False, and nothing written, outside a run.
    bool interrupt();
    // The last write's failure, empty once a write succeeded.
    const QString &lastWriteError() const { return m_lastWriteError; }
    QString jsonPath() const { return m_writer.jsonPath(); }
    const QString &directory() const { return m_writer.directory(); }
    // For tests: the periodic write's interval.
    void setPeriodicWriteInterval(int ms) { m_periodic.setInterval(ms); }

Q_SIGNALS:
    void statisticsChanged();
    // Every write of the record, periodic or last, whether its files could be
    // written or not: the record as its JSON file holds it (for the run
    // history, which keeps its own copy).
    void recordWritten(const QJsonObject &record);

private:
    void start();
    void end(RunEnd how);
    void finish(RunEnd ending);
    void addExchange(const ExchangeRecord &record);
    void loopSelected(std::int32_t loop, bool switched);
    void setupChanged(const QString &field, const QString &value);
    void noteDevices(const RunSnapshot &now);
    void changed();
    QString write();

    RunEngine &m_engine;
    RunSetup &m_setup;
    OperatorUi &m_ui;
    LoopStatistics m_statistics;
    RunRecord m_record;
    RunRecordWriter m_writer;
    QTimer m_periodic;
    QTimer m_notify;
    bool m_recording = false;
    bool m_started = false;
    bool m_changePending = false;
    bool m_failureSaid = false;
    QString m_lastWriteError;
    std::optional<QString> m_unit;
    std::optional<QString> m_operatorName;
    std::optional<QString> m_part;
    QString m_station;
    std::vector<RunRecord::Field> m_batchOptions;
    bool m_testPortByPath = false;
    bool m_holdEnd = false;
};
