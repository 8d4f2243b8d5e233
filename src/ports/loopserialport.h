#pragma once
// The loop port: the second serial port, on which each loop switch sends one
// three-byte frame. The window sets the COM number, opens the port, sends the
// frame and closes it again; replies of the unit are read and thrown away.
// Line settings are fixed: 9600 baud, 8 data bits, no parity, one stop bit,
// no handshaking, DTR and RTS held on.

#include "ports/comportmap.h"
#include "ports/linerate.h"
#include "ports/seriallinetuner.h"

#include <QObject>
#include <QSerialPort>
#include <QString>

class LoopSerialPort : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kBufferSize = 8192; // receive buffer and send queue

    explicit LoopSerialPort(ComPortMap map, QObject *parent = nullptr);
    LoopSerialPort(ComPortMap map, SerialLineTuner tuner, QObject *parent = nullptr);
    ~LoopSerialPort() override;

    // The COM number. Setting it only stores it; the next opening uses it.
    int Port() const { return m_port; }
    void setPort(int comNumber) { m_port = comNumber; }

    bool Open() const { return m_serial.isOpen(); }
    // true: opens the device of Port() exclusively with the line settings, or
    // raises EDeviceError naming the COM number, the device and the reason
    // (Open stays false). false: closes it. The current value: nothing.
    void setOpen(bool open);

    // Hands the text, as ISO 8859-1 bytes, to the port and returns before they
    // have left. Raises EDeviceError when the port is closed or the send queue
    // would grow past kBufferSize.
    void SendStr(const QString &text);

    // Everything received so far, as text; the port forgets it.
    QString ReceiveStr();

    // The device of the last opening (or the last attempt), "/dev/ttyS1".
    const QString &device() const { return m_device; }

    // 9600 and the rate the driver reported back at the last opening.
    const LineRate &lineRate() const { return m_lineRate; }

Q_SIGNALS:
    // Bytes have arrived (on the thread that owns the port).
    void dataAvailable();
    // The device went away while open (cable pulled, far end closed); the port
    // has been closed.
    void deviceLost(const QString &reason);
    // A line for the operator's standard error (a slow USB adapter).
    void diagnostic(const QString &line);

private:
    void open();
    void close();
    void onError(QSerialPort::SerialPortError error);
    void dropLostDevice(const QString &reason);
    QString portName() const;

    ComPortMap m_map;
    SerialLineTuner m_tuner;
    LineRate m_lineRate;
    QSerialPort m_serial;
    QString m_device; // the device of the last opening
    int m_port = 0;
    bool m_losing = false; // a lost device is being closed
};
