#pragma once
// One run as a front end drives it: the engine, the recorder that keeps its
// statistics and record, and the history writer that keeps every record
// written. Their diagnostics (a history that cannot be opened or written)
// go to the operator's standard error. The window and batch mode build this
// and add only what is theirs (the window's statistics and unit, batch
// mode's targets and reports).

#include "history/historywriter.h"
#include "run/runengine.h"
#include "stats/runrecorder.h"

#include <QString>
#include <memory>

class OperatorUi;
class PortOutput;
class RunSetup;
class RunView;
class TickSource;

class RunAssembly {
public:
    // programDir: the engine's settings file and COM map, with the trailing
    // separator.
    RunAssembly(RunSetup &setup, RunView &view, OperatorUi &ui, const QString &programDir,
                std::unique_ptr<PortOutput> portOutput = nullptr, std::unique_ptr<TickSource> ticks = nullptr);
    ~RunAssembly();
    RunAssembly(const RunAssembly &) = delete;
    RunAssembly &operator=(const RunAssembly &) = delete;

    struct RecordPlaces {
        // Where the run history's settings are looked up, and the database
        // asked for on the command line (empty: the history's own choice).
        QString historySettingsDir;
        QString databaseUrl;
        // The run records' folder.
        QString recordDir = RunRecordWriter::defaultDirectory();
    };
    // From here on the runs are recorded and kept in the history. A second
    // step, so a front end may read the saved setup through the engine and
    // refuse a missing device before any history is opened.
    void keepRecords(const RecordPlaces &places);

    RunEngine &engine() { return *m_engine; }
    // After keepRecords().
    RunRecorder &recorder() { return *m_recorder; }
    HistoryWriter &history() { return *m_history; }
    // The history the Run History window reads: the plant's server when the
    // settings name one, else the bench's own. After keepRecords().
    const HistoryTarget &historyShown() const { return m_historyShown; }

private:
    RunSetup &m_setup;
    OperatorUi &m_ui;
    // Built in this order and taken apart in the reverse: the history's
    // destructor lets the last record in after the recorder is gone.
    std::unique_ptr<RunEngine> m_engine;
    std::unique_ptr<HistoryWriter> m_history;
    std::unique_ptr<RunRecorder> m_recorder;
    HistoryTarget m_historyShown = HistoryTarget::localDefault();
};
