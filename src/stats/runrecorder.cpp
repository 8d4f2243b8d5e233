/*
 * Follows the engine's signals through a run and turns them into statistics, a record and files on
 * disk. A start resets the statistics and opens a fresh record; exchanges and loop selections then
 * feed the statistics, and setup changes feed the record. Periodic, final and requested writes all
 * pass through write(), which refreshes the end counters and the devices before one JSON object
 * goes to the writer and to listeners. m_recording tells whether a run is open, while m_started
 * stays set from the first run on, so that a finished run can still be saved.
 */
#include "stats/runrecorder.h"

#include "stats/runrecordjson.h"

#include "ports/linerate.h"
#include "run/operatorui.h"
#include "run/runengine.h"
#include "run/runsetup.h"
#include "run/savedsetupkeys.h"

#include <QDateTime>

RunRecorder::RunRecorder(RunEngine &engine, RunSetup &setup, OperatorUi &ui, QString directory, QObject *parent)
      : QObject(parent), m_engine(engine), m_setup(setup), m_ui(ui), m_writer(std::move(directory))
{
    m_periodic.setInterval(kPeriodicWriteMs);
    connect(&m_periodic, &QTimer::timeout, this, [this] { write(); });
    m_notify.setInterval(kNotifyMs);
    m_notify.setSingleShot(true);
    // With a change pending, one signal covers everything since the last one and the timer starts
    // again. With none it stays stopped, which is how changed() knows a quiet spell.
    connect(&m_notify, &QTimer::timeout, this, [this] {
        if (m_changePending) {
            m_changePending = false;
            Q_EMIT statisticsChanged();
            m_notify.start();
        }
    });
    connect(&engine, &RunEngine::runStarting, this, &RunRecorder::start);
    connect(&engine, &RunEngine::runEnded, this, &RunRecorder::end);
    connect(&engine, &RunEngine::exchangeFinished, this, &RunRecorder::addExchange);
    connect(&engine, &RunEngine::loopSelected, this, &RunRecorder::loopSelected);
    connect(&engine, &RunEngine::setupChanged, this, &RunRecorder::setupChanged);
}

void RunRecorder::start()
{
    m_statistics.reset();
    // Replaces the whole record, verdicts and devices included, so the details that outlive a run
    // are held in members and copied in below.
    m_record = RunRecord::startingNow();
    for (const SavedSetupKey &key : savedSetupKeys())
        m_record.setup.push_back({QLatin1String(key.key), key.value(m_setup)});
    m_record.setup.push_back({QStringLiteral("Interval"), m_setup.switchInterval()});
    m_record.unit = m_unit;
    m_record.part = m_part;
    // An empty name must not replace the station that startingNow() filled in.
    if (!m_station.isEmpty())
        m_record.station = m_station;
    m_record.operatorName = m_operatorName;
    m_record.batchOptions = m_batchOptions;
    const RunSnapshot now = m_engine.snapshot();
    m_record.countersAtStart = {now.passes, now.errors};
    m_record.countersAtEnd = m_record.countersAtStart;
    // Without this the writer would keep the last run's file name and the new run would replace
    // those files.
    m_writer.newRun();
    m_recording = true;
    m_started = true;
    m_periodic.start();
    changed();
}

void RunRecorder::noteDevices(const RunSnapshot &now)
{
    // Resolved at each write: the test port's device is known once it opened.
    m_record.devices.clear();
    const QString com = QStringLiteral("COM") + m_setup.comPort().text();
    const QString &path = now.testPortDevice;
    // A device given by its path is named by it alone: its COM number is
    // only the run's own mapping.
    QString test = path.isEmpty() ? com : com + u' ' + path;
    if (m_testPortByPath && !path.isEmpty())
        test = path;
    m_record.devices.push_back({QStringLiteral("test port"), test});
    // The loop selection's device as the last selection used it: ppdev or
    // the I/O-port device, or the loop port's device.
    if (!now.loopSelectionDevice.isEmpty())
        m_record.devices.push_back({now.loopSelectionRole, now.loopSelectionDevice});
    const LineRate &rate = now.testPortRate;
    if (rate.differs())
        m_record.lineRate = rate.text();
    else
        m_record.lineRate.reset();
}

void RunRecorder::end(RunEnd how)
{
    // After interrupt() has finished the run, an end told later by the engine changes nothing: the
    // record stays interrupted.
    if (m_recording)
        finish(how);
}

bool RunRecorder::interrupt()
{
    if (!m_recording)
        return false;
    finish(RunEnd::Interrupted);
    return true;
}

void RunRecorder::finish(RunEnd ending)
{
    // Cleared before the write and the signals, so an end() or interrupt() reached from one of
    // them finds no run left to finish.
    m_recording = false;
    m_periodic.stop();
    m_record.ending = ending;
    m_record.ended = QDateTime::currentDateTime();
    // When the end is held, the files do not show it until the caller has set the verdicts and
    // called saveNow().
    if (!m_holdEnd)
        write();
    m_changePending = false;
    Q_EMIT statisticsChanged();
}

void RunRecorder::addExchange(const ExchangeRecord &record)
{
    m_statistics.add(record);
    changed();
}

void RunRecorder::loopSelected(std::int32_t loop, bool switched)
{
    m_statistics.loopSelected(loop, QDateTime::currentMSecsSinceEpoch(), switched);
    changed();
}

void RunRecorder::setupChanged(const QString &field, const QString &value)
{
    // Outside a run a change needs no note, since start() reads the whole setup again.
    if (m_recording)
        m_record.addSetupChange(QDateTime::currentMSecsSinceEpoch(), field, value);
}

void RunRecorder::changed()
{
    // The first change of a quiet spell is told at once, the rest at most
    // every kNotifyMs.
    if (m_notify.isActive()) {
        // Changes at 0, 100 and 200 ms give one signal at 0 and one at about 250, when the timer
        // finds this flag set.
        m_changePending = true;
        return;
    }
    Q_EMIT statisticsChanged();
    m_notify.start();
}

void RunRecorder::setBatchDetails(std::optional<QString> unit, std::optional<QString> operatorName,
                                  std::vector<RunRecord::Field> options)
{
    m_unit = std::move(unit);
    m_operatorName = std::move(operatorName);
    m_batchOptions = std::move(options);
}

void RunRecorder::setUnit(const QString &unit)
{
    m_unit = unit.isEmpty() ? std::nullopt : std::optional<QString>(unit);
}

void RunRecorder::setPart(const QString &part)
{
    m_part = part.isEmpty() ? std::nullopt : std::optional<QString>(part);
}

// Belongs between the run's end and the next start: finish() overwrites an ending given here, and
// start() replaces the whole record. Without an ending, the one already stored stays.
void RunRecorder::setVerdicts(std::vector<RunRecord::LoopVerdict> loops, std::optional<bool> runPassed,
                              std::optional<RunEnd> ending, std::optional<RunResult> result)
{
    m_record.result = result;
    m_record.loopVerdicts = std::move(loops);
    m_record.runPassed = runPassed;
    if (ending)
        m_record.ending = *ending;
}

QString RunRecorder::saveNow()
{
    // Tests m_started and not m_recording, because a held end is saved after the run has finished.
    if (!m_started)
        return QStringLiteral("Run record not written: no run started yet");
    return write();
}

QString RunRecorder::write()
{
    const RunSnapshot now = m_engine.snapshot();
    m_record.countersAtEnd = {now.passes, now.errors};
    noteDevices(now);
    // Made once: the file and the history take the same object.
    const QJsonObject json = RunRecordJson::toObject(m_record, m_statistics);
    QString error = m_writer.write(m_record, m_statistics, json);
    Q_EMIT recordWritten(json);
    m_lastWriteError = error;
    // Said once until a write succeeds again, however often it is retried.
    if (error.isEmpty())
        m_failureSaid = false;
    else if (!m_failureSaid) {
        // start() does not clear this flag, so a directory that stays unwritable is reported once
        // even across several runs.
        m_failureSaid = true;
        m_ui.diagnostic(QStringLiteral("vodrik2: ") + error);
    }
    return error;
}
