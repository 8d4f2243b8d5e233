#include "ports/testserialport.h"

#include "ports/portholder.h"

#include "ports/apdexceptions.h"
#include "ports/deviceadvice.h"
#include "ports/hangup.h"
#include "ports/triggerspan.h"

#include <QFileInfo>
#include <QTimer>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif

TestSerialPort::TestSerialPort(ComPortMap map, QObject *parent)
      : TestSerialPort(std::move(map), SerialLineTuner(), parent)
{
}

TestSerialPort::TestSerialPort(ComPortMap map, SerialLineTuner tuner, QObject *parent)
      : QObject(parent), m_map(std::move(map)), m_tuner(std::move(tuner))
{
    m_clock.start();
    connect(&m_port, &QSerialPort::readyRead, this, &TestSerialPort::onReadyRead);
    connect(&m_port, &QSerialPort::errorOccurred, this, &TestSerialPort::onError);
}

TestSerialPort::~TestSerialPort() = default;

bool TestSerialPort::Open() const { return m_port.isOpen(); }

void TestSerialPort::setComNumber(int number)
{
    // A number that leads to another device closes the open port and opens
    // that device; the triggers stay. The same device stays open: closing it
    // would drop its modem lines, and a reopen that failed would leave the
    // port closed although nothing changed.
    m_comNumber = number;
    if (!Open() || m_map.devicePath(number) == m_openedDevice)
        return;
    m_port.close();
    m_input.clear();
    openDevice();
}

void TestSerialPort::setBaud(int baud)
{
    if (baud <= 0)
        throw ECommError(QStringLiteral("Invalid baud rate %1").arg(baud));
    m_baud = baud;
    if (Open()) {
        check(m_port.setBaudRate(baud), "baud rate");
        markLineErrors();
        m_lineRate = m_tuner.readBack(int(m_port.handle()), baud);
    }
}

void TestSerialPort::setDataBits(int bits)
{
    if (bits < 5 || bits > 8)
        throw ECommError(QStringLiteral("Invalid data bits %1").arg(bits));
    m_dataBits = bits;
    if (Open()) {
        check(m_port.setDataBits(QSerialPort::DataBits(bits)), "data bits");
        markLineErrors();
    }
}

void TestSerialPort::setParity(TParity parity)
{
    m_parity = parity;
    if (Open()) {
        applyLineSettings();
        markLineErrors();
    }
}

void TestSerialPort::setStopBits(int bits)
{
    if (bits != 1 && bits != 2)
        throw ECommError(QStringLiteral("Invalid stop bits %1").arg(bits));
    m_stopBits = bits;
    if (Open()) {
        check(m_port.setStopBits(bits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop), "stop bits");
        markLineErrors();
    }
}

void TestSerialPort::setOpen(bool open)
{
    if (open == Open())
        return;
    if (open) {
        openDevice();
    } else {
        m_port.close();
        m_port.clearError();
        m_input.clear();
        m_losing = false;
    }
}

void TestSerialPort::openDevice()
{
    const QString device = m_map.devicePath(m_comNumber);
    m_port.setPortName(device);
    // Parity goes on after opening: a pseudo-terminal cannot hold it, and Qt
    // would refuse the whole opening for that.
    m_port.setBaudRate(m_baud);
    m_port.setDataBits(QSerialPort::DataBits(m_dataBits));
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(m_stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    if (!m_port.open(QIODevice::ReadWrite)) {
        const QString reason = m_port.errorString();
        const QSerialPort::SerialPortError error = m_port.error();
        m_port.clearError();
        // Qt calls a lock another program holds a permission error too: only
        // a device whose mode shuts this user out is refused.
        OpenFailureKind kind = OpenFailureKind::Other;
        if (error == QSerialPort::DeviceNotFoundError || !QFileInfo::exists(device))
            kind = OpenFailureKind::Missing;
        else if (!permissionAdvice(device).isEmpty())
            kind = OpenFailureKind::Refused;
        else if (error == QSerialPort::PermissionError)
            kind = OpenFailureKind::InUse;
        // Qt's lock refusal names nobody: the operator is told who has it.
        const QString holder = kind == OpenFailureKind::InUse ? portHolder(device) : QString();
        throw EOpenComm(device, holder.isEmpty() ? reason : reason + QStringLiteral(": ") + holder, kind);
    }
    m_openedDevice = device;
    ++m_openings;
    dropReceived();
    m_losing = false;
    const QString note =
        m_tuner.tuneOpenedPort(int(m_port.handle()), device, QStringLiteral("Test port COM%1").arg(m_comNumber));
    m_lineRate = m_tuner.readBack(int(m_port.handle()), m_baud);
    if (!note.isEmpty())
        Q_EMIT diagnostic(note);
    try {
        applyLineSettings();
    } catch (...) {
        m_port.close();
        throw;
    }
    m_countsMarks = false;
    markLineErrors();
    m_countsMarks = m_marksLine && !isPseudoTerminal();
}

void TestSerialPort::markLineErrors()
{
    // Without the marks a USB adapter passes a byte with a parity or framing
    // error on unchanged, where it could pass for the echo.
    m_marksLine = m_tuner.markLineErrors(int(m_port.handle()));
    m_input.setDecodingMarks(m_marksLine);
    if (!m_marksLine)
        m_countsMarks = false;
}

void TestSerialPort::applyLineSettings()
{
    const auto parity = m_parity == TParity::pEven ? QSerialPort::EvenParity : QSerialPort::NoParity;
    if (m_port.parity() == parity)
        return;
    if (!m_port.setParity(parity)) {
        m_port.clearError();
        // The kernel clears the parity flag of a pseudo-terminal; there is no
        // line to carry it, so that is no failure.
        if (!isPseudoTerminal())
            throw ECommError(QStringLiteral("Cannot set parity on %1").arg(m_port.portName()));
    }
}

void TestSerialPort::check(bool ok, const char *what)
{
    if (ok)
        return;
    const QString reason = m_port.errorString();
    m_port.clearError();
    throw ECommError(QStringLiteral("Cannot set %1 on %2: %3").arg(QLatin1String(what), m_port.portName(), reason));
}

bool TestSerialPort::isPseudoTerminal() const
{
#ifdef Q_OS_LINUX
    struct stat st {};
    // portName() is shortened by Qt ("pts/3"); the mapped path is the full one.
    if (::stat(m_map.devicePath(m_comNumber).toLocal8Bit().constData(), &st) != 0)
        return false;
    // Unix98 pseudo-terminal slaves use majors 136 to 143.
    const unsigned maj = major(st.st_rdev);
    return S_ISCHR(st.st_mode) && maj >= 136 && maj <= 143;
#else
    return false;
#endif
}

LineCounters TestSerialPort::lineCounters() const
{
    if (!Open())
        return {};
    LineCounters counts = m_tuner.counters(int(m_port.handle()));
    counts.marked = m_input.markedTotal();
    if (m_countsMarks)
        counts.available = true;
    return counts;
}

namespace {
[[noreturn]] void portNotOpen() { throw ECommError(QStringLiteral("Port not open")); }
// Bytes the driver took at once, written past Qt's queue.
qsizetype writeToDriver(qintptr handle, const QByteArray &bytes)
{
#ifdef Q_OS_UNIX
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(int(handle), bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0)
            done += n;
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break; // full or failed: Qt's write queues it or reports why
    }
    return done;
#else
    Q_UNUSED(handle);
    Q_UNUSED(bytes);
    return 0;
#endif
}

} // namespace

void TestSerialPort::setTriggerLength(quint16 length) { m_triggerLength = length; }

quint16 TestSerialPort::OutBuffFree() const
{
    if (!Open())
        portNotOpen();
    const qint64 used = m_port.bytesToWrite();
    return quint16(qBound(qint64(0), qint64(kOutputQueueSize) - used, qint64(kOutputQueueSize)));
}

void TestSerialPort::FlushInBuffer()
{
    if (!Open())
        portNotOpen();
    m_port.clear(QSerialPort::Input);
    dropReceived();
}

void TestSerialPort::FlushOutBuffer()
{
    if (!Open())
        portNotOpen();
    m_port.clear(QSerialPort::Output);
}

void TestSerialPort::FlushInAndOutBuffers()
{
    if (!Open())
        portNotOpen();
    m_port.clear(QSerialPort::AllDirections);
    dropReceived();
}

void TestSerialPort::dropReceived()
{
    m_input.clear();
    m_arrivedSinceReport = false;
}

void TestSerialPort::RemoveAllTriggers()
{
    for (auto &entry : m_timers) {
        entry.second.timer->stop();
        // The removal may come from inside the trigger's own expiry.
        entry.second.timer.release()->deleteLater();
    }
    m_timers.clear();
    m_triggerLength = 0;
}

quint16 TestSerialPort::AddTimerTrigger()
{
    quint16 handle = m_nextHandle++;
    if (m_nextHandle == 0)
        m_nextHandle = 1;
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer.get(), &QTimer::timeout, this, [this, handle] { timerTriggerExpired(handle); });
    m_timers[handle] = TimerTrigger{std::move(timer), m_nextSerial++, false};
    return handle;
}

void TestSerialPort::SetTimerTrigger(quint16 handle, int ticks, bool activate)
{
    const auto it = m_timers.find(handle);
    if (it == m_timers.end())
        throw EBadTriggerHandle();
    it->second.armed = activate;
    if (activate)
        it->second.timer->start(int(triggerTimerMs(m_clock.nsecsElapsed(), ticks)));
    else
        it->second.timer->stop();
}

quint64 TestSerialPort::timerTriggerSerial(quint16 handle) const
{
    const auto it = m_timers.find(handle);
    return it == m_timers.end() ? 0 : it->second.serial;
}

bool TestSerialPort::timerTriggerActive(quint16 handle) const
{
    const auto it = m_timers.find(handle);
    return it != m_timers.end() && it->second.armed;
}

void TestSerialPort::timerTriggerExpired(quint16 handle)
{
    const auto it = m_timers.find(handle);
    if (it == m_timers.end() || !it->second.armed)
        return;
    it->second.armed = false;
    Q_EMIT OnTriggerTimer(handle);
}

void TestSerialPort::PutString(const QByteArray &bytes)
{
    if (!Open())
        portNotOpen();
    // Straight to the driver when nothing waits in Qt's queue: the usual
    // path, and it spares switching the write notifier on and off again at
    // every exchange. What the driver does not take goes through Qt's queue.
    const qsizetype written = m_port.bytesToWrite() == 0 ? writeToDriver(m_port.handle(), bytes) : 0;
    if (written == bytes.size())
        return;
    const QByteArray rest = written == 0 ? bytes : bytes.mid(written);
    if (m_port.write(rest) != rest.size()) {
        const QString reason = m_port.errorString();
        m_port.clearError();
        throw ECommError(QStringLiteral("Cannot write to %1: %2").arg(m_port.portName(), reason));
    }
    // Hand the bytes to the driver now rather than at the next event-loop turn.
    m_port.flush();
}

QByteArray TestSerialPort::GetBlock(int count)
{
    if (count < 0 || count > m_input.size())
        throw EBufferIsEmpty();
    return m_input.takeFront(count);
}

void TestSerialPort::onReadyRead()
{
    const QByteArray data = m_port.readAll();
    if (data.isEmpty())
        return;
    m_input.take(data);
    m_arrivedSinceReport = true;
    reportIfTriggered();
}

void TestSerialPort::reportIfTriggered()
{
    if (m_triggerLength == 0 || !m_arrivedSinceReport || m_input.size() < m_triggerLength)
        return;
    m_arrivedSinceReport = false;
    Q_EMIT OnTriggerAvail(quint16(qMin<qsizetype>(m_input.size(), 0xFFFF)));
}

void TestSerialPort::onError(QSerialPort::SerialPortError error)
{
    if (m_losing || !m_port.isOpen())
        return;
    QString reason = lostDeviceReason(m_port, error);
    if (reason.isEmpty())
        return;
    m_losing = true;
    // Closing from inside the port's own notification is not safe; close
    // right after it.
    QMetaObject::invokeMethod(
        this, [this, reason] { dropLostDevice(reason); }, Qt::QueuedConnection);
}

void TestSerialPort::dropLostDevice(const QString &reason)
{
    if (!m_losing)
        return; // closed (and maybe reopened) meanwhile
    m_losing = false;
    m_port.close();
    m_port.clearError();
    m_input.clear();
    Q_EMIT deviceLost(reason);
}
