/*
 * Builds the engine at once and, when keepRecords() is called, the history writer and recorder
 * around it. Each record the recorder writes is then passed by signal to the history.
 */
#include "assembly/runassembly.h"

#include "core/millisec.h"
#include "ports/portoutput.h"
#include "run/operatorui.h"

RunAssembly::RunAssembly(RunSetup &setup, RunView &view, OperatorUi &ui, const QString &programDir,
                         std::unique_ptr<PortOutput> portOutput, std::unique_ptr<TickSource> ticks)
      : m_setup(setup), m_ui(ui),
        m_engine(std::make_unique<RunEngine>(setup, view, ui, programDir, std::move(portOutput), std::move(ticks)))
{
}

void RunAssembly::keepRecords(const RecordPlaces &places)
{
    // A second call changes nothing, so the signals stay connected once.
    if (m_recorder)
        return;
    QString historyError;
    HistoryWriter::Places historyPlaces =
        HistoryWriter::placesFor(places.historySettingsDir, places.databaseUrl, &historyError);
    // Copied out first, because historyPlaces is moved into the writer next.
    m_historyShown = historyPlaces.server ? *historyPlaces.server : historyPlaces.local;
    m_history = std::make_unique<HistoryWriter>(std::move(historyPlaces));
    if (!historyError.isEmpty())
        m_ui.diagnostic(QStringLiteral("vodrik2: ") + historyError);
    // The lambda captures the interface itself, not this assembly; the engine as context ends the
    // connection with it.
    OperatorUi &ui = m_ui;
    QObject::connect(m_history.get(), &HistoryWriter::failed, m_engine.get(),
                     [&ui](const QString &text) { ui.diagnostic(QStringLiteral("vodrik2: ") + text); });
    m_recorder = std::make_unique<RunRecorder>(*m_engine, m_setup, m_ui, places.recordDir);
    m_recorder->setStation(HistoryTarget::stationFromIni(places.historySettingsDir));
    QObject::connect(m_recorder.get(), &RunRecorder::recordWritten, m_history.get(), &HistoryWriter::submit);
}

RunAssembly::~RunAssembly()
{
    // The recorder refers to the engine, so it goes first.
    m_recorder.reset();
    m_history.reset();
    m_engine.reset();
}
