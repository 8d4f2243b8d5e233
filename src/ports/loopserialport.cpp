#include "ports/loopserialport.h"

#include "core/ansi.h"
#include "core/errors.h"
#include "ports/deviceadvice.h"
#include "ports/hangup.h"

LoopSerialPort::LoopSerialPort(ComPortMap map, QObject *parent)
      : LoopSerialPort(std::move(map), SerialLineTuner(), parent)
{
}

LoopSerialPort::LoopSerialPort(ComPortMap map, SerialLineTuner tuner, QObject *parent)
      : QObject(parent), m_map(std::move(map)), m_tuner(std::move(tuner))
{
    m_serial.setReadBufferSize(kBufferSize);
    connect(&m_serial, &QSerialPort::readyRead, this, &LoopSerialPort::dataAvailable);
    connect(&m_serial, &QSerialPort::errorOccurred, this, &LoopSerialPort::onError);
}

LoopSerialPort::~LoopSerialPort() { close(); }

QString LoopSerialPort::portName() const { return QStringLiteral("COM%1").arg(m_port); }

void LoopSerialPort::setOpen(bool open)
{
    if (open == Open())
        return;
    if (open)
        this->open();
    else
        close();
}

void LoopSerialPort::open()
{
    const QString device = m_map.devicePath(m_port);
    m_device = device;
    m_serial.setPortName(device);
    m_serial.setBaudRate(9600);
    m_serial.setDataBits(QSerialPort::Data8);
    m_serial.setParity(QSerialPort::NoParity);
    m_serial.setStopBits(QSerialPort::OneStop);
    m_serial.setFlowControl(QSerialPort::NoFlowControl);
    // QSerialPort opens exclusively (lock file and TIOCEXCL).
    if (!m_serial.open(QIODevice::ReadWrite)) {
        const QString reason = m_serial.errorString();
        m_serial.clearError();
        throw EDeviceError(
            QStringLiteral("Cannot open %1 (%2): %3%4").arg(portName(), device, reason, permissionAdvice(device)));
    }
    m_losing = false;
    const QString note =
        m_tuner.tuneOpenedPort(int(m_serial.handle()), device, QStringLiteral("Loop port ") + portName());
    m_lineRate = m_tuner.readBack(int(m_serial.handle()), 9600);
    if (!note.isEmpty())
        Q_EMIT diagnostic(note);
    // Pseudo-terminals and some adapters have no modem lines; the frame goes
    // out all the same, so a refusal here is no failure.
    m_serial.setDataTerminalReady(true);
    m_serial.setRequestToSend(true);
    m_serial.clearError();
}

void LoopSerialPort::close()
{
    if (m_serial.isOpen()) {
        // Hand what is still queued to the driver, which sends it after the
        // close; a device that is gone takes nothing more.
        if (!m_losing)
            m_serial.flush();
        m_serial.close();
        m_serial.clearError();
    }
    m_losing = false;
}

void LoopSerialPort::SendStr(const QString &text)
{
    if (!Open())
        throw EDeviceError(QStringLiteral("%1 is not open").arg(portName()));
    const QByteArray bytes = textToBytes(text);
    if (m_serial.bytesToWrite() + bytes.size() > kBufferSize)
        throw EDeviceError(QStringLiteral("%1: send queue full (%2 bytes)").arg(portName()).arg(kBufferSize));
    if (m_serial.write(bytes) != bytes.size())
        throw EDeviceError(QStringLiteral("%1 (%2): %3").arg(portName(), m_device, m_serial.errorString()));
    // Pass the bytes on to the driver now, without waiting for them to leave:
    // the caller may close the port before the event loop runs again.
    m_serial.flush();
}

QString LoopSerialPort::ReceiveStr() { return bytesToText(m_serial.readAll()); }

void LoopSerialPort::onError(QSerialPort::SerialPortError error)
{
    if (m_losing || !m_serial.isOpen())
        return;
    QString reason = lostDeviceReason(m_serial, error);
    if (reason.isEmpty())
        return;
    m_losing = true;
    reason = QStringLiteral("%1 (%2): %3").arg(portName(), m_device, reason);
    // Closing from inside the port's own notification is not safe; close
    // right after it.
    QMetaObject::invokeMethod(
        this, [this, reason] { dropLostDevice(reason); }, Qt::QueuedConnection);
}

void LoopSerialPort::dropLostDevice(const QString &reason)
{
    if (!m_losing)
        return; // closed (and maybe reopened) meanwhile
    close();
    Q_EMIT deviceLost(reason);
}
