#include "stats/runrecorder.h"

#include "ports/loopserialport.h"
#include "ports/testserialport.h"
#include "run/operatorui.h"
#include "run/runengine.h"
#include "run/runsetup.h"

#include <QDateTime>

namespace {
QString onOff(bool on) { return on ? QStringLiteral("on") : QStringLiteral("off"); }

RunEnding endingOf(RunEnd how)
{
    switch (how) {
    case RunEnd::Stopped:
        return RunEnding::Stopped;
    case RunEnd::Closed:
        return RunEnding::Closed;
    case RunEnd::PortLost:
        return RunEnding::PortLost;
    case RunEnd::OpenFailed:
        return RunEnding::OpenFailed;
    }
    return RunEnding::Stopped;
}
} // namespace

RunRecorder::RunRecorder(RunEngine &engine, RunSetup &setup, OperatorUi &ui, QString directory, QObject *parent)
      : QObject(parent), m_engine(engine), m_setup(setup), m_ui(ui), m_writer(std::move(directory))
{
    m_periodic.setInterval(kPeriodicWriteMs);
    connect(&m_periodic, &QTimer::timeout, this, [this] { write(); });
    m_notify.setInterval(kNotifyMs);
    m_notify.setSingleShot(true);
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
    m_record = RunRecord::startingNow();
    m_record.setup = {
        {QStringLiteral("baud"), m_setup.baudText()},
        {QStringLiteral("COM port"), m_setup.comPortText()},
        {QStringLiteral("LPT/loop port"), m_setup.lptPortText()},
        {QStringLiteral("override address"), m_setup.overrideAddressText()},
        {QStringLiteral("loop"), m_setup.loopText()},
        {QStringLiteral("string mode"), onOff(m_setup.stringMode())},
        {QStringLiteral("loop switching"), onOff(m_setup.loopSwitching())},
        {QStringLiteral("COM switching"), onOff(m_setup.comSwitching())},
        {QStringLiteral("automatic switching"), onOff(m_setup.autoSwitch())},
        {QStringLiteral("interval"), m_setup.intervalText()},
    };
    m_record.countersAtStart = {m_engine.nPassCount(), m_engine.nErrorCount()};
    m_record.countersAtEnd = m_record.countersAtStart;
    m_writer.newRun();
    m_recording = true;
    m_started = true;
    m_periodic.start();
    changed();
}

void RunRecorder::noteDevices()
{
    // Resolved at each write: the test port's device is known once it opened.
    m_record.devices.clear();
    const TestSerialPort *test = m_engine.TestCom();
    const QString com = QStringLiteral("COM") + m_setup.comPortText();
    // The port names its device as the serial port library does, "ttyUSB0".
    QString path = test->devicePath();
    if (!path.isEmpty() && !path.startsWith(u'/'))
        path.prepend(QStringLiteral("/dev/"));
    m_record.devices.push_back({QStringLiteral("test port"), path.isEmpty() ? com : com + u' ' + path});
    if (m_setup.loopSwitching() && m_setup.comSwitching())
        m_record.devices.push_back({QStringLiteral("loop port"), QStringLiteral("COM") + m_setup.lptPortText()});
    else if (m_setup.loopSwitching()) {
        const QString address =
            m_setup.overrideAddressText().isEmpty()
                ? (m_setup.lptPortText() == QStringLiteral("1") ? QStringLiteral("378") : QStringLiteral("278"))
                : m_setup.overrideAddressText();
        m_record.devices.push_back(
            {QStringLiteral("port output"), QStringLiteral("LPT%1 address 0x%2").arg(m_setup.lptPortText(), address)});
    }
    const LineRate &rate = test->lineRate();
    if (rate.differs())
        m_record.lineRate = rate.text();
    else
        m_record.lineRate.reset();
}

void RunRecorder::end(RunEnd how)
{
    if (m_recording)
        finish(endingOf(how));
}

bool RunRecorder::interrupt()
{
    if (!m_recording)
        return false;
    finish(RunEnding::Interrupted);
    return true;
}

void RunRecorder::finish(RunEnding ending)
{
    m_recording = false;
    m_periodic.stop();
    m_record.ending = ending;
    m_record.ended = QDateTime::currentDateTime();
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
    if (m_recording)
        m_record.addSetupChange(QDateTime::currentMSecsSinceEpoch(), field, value);
}

void RunRecorder::changed()
{
    // The first change of a quiet spell is told at once, the rest at most
    // every kNotifyMs.
    if (m_notify.isActive()) {
        m_changePending = true;
        return;
    }
    Q_EMIT statisticsChanged();
    m_notify.start();
}

QString RunRecorder::saveNow()
{
    if (!m_started)
        return QStringLiteral("Run record not written: no run started yet");
    return write();
}

QString RunRecorder::write()
{
    m_record.countersAtEnd = {m_engine.nPassCount(), m_engine.nErrorCount()};
    noteDevices();
    QString error = m_writer.write(m_record, m_statistics);
    if (error != m_lastWriteError) {
        m_lastWriteError = error;
        Q_EMIT writeErrorChanged();
    }
    // Said once until a write succeeds again, however often it is retried.
    if (error.isEmpty())
        m_failureSaid = false;
    else if (!m_failureSaid) {
        m_failureSaid = true;
        m_ui.diagnostic(QStringLiteral("vodrik2: ") + error);
    }
    return error;
}
