#pragma once
// The test port: a serial port with receive and timer triggers, over
// QSerialPort. Receive reports and timer expiries arrive as Qt signals on the
// GUI thread, whenever that thread dispatches events.

#include "ports/comportmap.h"
#include "ports/linecounters.h"
#include "ports/linerate.h"
#include "ports/receivedbytes.h"
#include "ports/seriallinetuner.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QSerialPort>
#include <map>
#include <memory>

class QTimer;

enum class TParity { pNone, pEven };

class TestSerialPort : public QObject {
    Q_OBJECT
public:
    // Bytes the output queue holds; OutBuffFree counts down from it.
    static constexpr int kOutputQueueSize = 4096;
    // Bytes the input buffer holds; what arrives beyond that is dropped.
    static constexpr int kInputQueueSize = 4096;

    explicit TestSerialPort(ComPortMap map, QObject *parent = nullptr);
    TestSerialPort(ComPortMap map, SerialLineTuner tuner, QObject *parent = nullptr);
    ~TestSerialPort() override;

    void setComNumber(int number);
    int Baud() const { return m_baud; }
    void setBaud(int baud);
    int DataBits() const { return m_dataBits; }
    void setDataBits(int bits);
    TParity Parity() const { return m_parity; }
    void setParity(TParity parity);
    int StopBits() const { return m_stopBits; }
    void setStopBits(int bits);

    bool Open() const;
    void setOpen(bool open);
    QString devicePath() const { return m_port.portName(); }
    // How often a device has been opened: reconfiguring an open port keeps it
    // open (its modem lines stay up).
    quint64 openings() const { return m_openings; }

    quint16 TriggerLength() const { return m_triggerLength; }
    void setTriggerLength(quint16 length);
    quint16 OutBuffFree() const;
    void FlushInBuffer();
    void FlushOutBuffer();
    // FlushInBuffer then FlushOutBuffer in one call to the driver, which
    // flushes input first too: one system call less per exchange.
    void FlushInAndOutBuffers();
    void RemoveAllTriggers();
    quint16 AddTimerTrigger();
    void SetTimerTrigger(quint16 handle, int ticks, bool activate);
    // Tells apart the triggers a handle has named over the port's life: 0 when
    // the handle names no trigger now. A wait that armed a trigger learns from
    // it whether that trigger was removed or replaced under it.
    quint64 timerTriggerSerial(quint16 handle) const;
    bool timerTriggerActive(quint16 handle) const;
    void PutString(const QByteArray &bytes);
    QByteArray GetBlock(int count);
    int InBuffUsed() const { return int(m_input.size()); }

    // The driver's line-error counters now, with the bytes the port saw
    // marked bad; not available while closed. A port whose terminal marks
    // errors has counts even where the driver keeps none, pseudo-terminals
    // aside (they carry no parity and never mark a byte).
    LineCounters lineCounters() const;
    // The terminal marks bytes with line errors for this port.
    bool marksLineErrors() const { return m_marksLine; }
    // The rate asked at the last opening or rate change and what the driver
    // reported back then.
    const LineRate &lineRate() const { return m_lineRate; }

Q_SIGNALS:
    void OnTriggerAvail(quint16 count);
    void OnTriggerTimer(quint16 handle);
    // The device went away or failed while open (reason: the system's words);
    // the port is closed by then.
    void deviceLost(const QString &reason);
    // A line for the operator's standard error (a slow USB adapter).
    void diagnostic(const QString &line);

private:
    void openDevice();
    void applyLineSettings();
    // Has the terminal mark bad bytes again: Qt clears the marks with some
    // of its settings.
    void markLineErrors();
    void check(bool ok, const char *what);
    bool isPseudoTerminal() const;
    void onReadyRead();
    void onError(QSerialPort::SerialPortError error);
    void dropLostDevice(const QString &reason);
    void reportIfTriggered();
    // Forgets what the port has taken in and not yet reported.
    void dropReceived();
    void timerTriggerExpired(quint16 handle);

    ComPortMap m_map;
    SerialLineTuner m_tuner;
    LineRate m_lineRate;
    QSerialPort m_port;
    int m_comNumber = 1;
    int m_baud = 9600;
    int m_dataBits = 8;
    TParity m_parity = TParity::pNone;
    int m_stopBits = 1;
    quint16 m_triggerLength = 0;
    bool m_arrivedSinceReport = false;
    bool m_losing = false; // a lost device is being closed
    ReceivedBytes m_input{kInputQueueSize};
    bool m_marksLine = false;
    bool m_countsMarks = false; // marks on a line that can carry errors
    QString m_openedDevice; // the mapped path the open port stands on
    quint64 m_openings = 0;
    struct TimerTrigger {
        std::unique_ptr<QTimer> timer;
        quint64 serial = 0;
        bool armed = false;
    };
    quint16 m_nextHandle = 1;
    quint64 m_nextSerial = 1;
    std::map<quint16, TimerTrigger> m_timers;
    QElapsedTimer m_clock;
};
