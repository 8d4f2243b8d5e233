/*
 * Selects a loop by sending a short frame on a serial port that is open only around the selection.
 * Each selection uses the port text and wait last given, moves the port to another number if
 * needed, sends, waits, reports the frame and closes. An exception on the way skips the closing,
 * which is then left to release().
 */
#include "loop/comloopselector.h"

#include "core/conversions.h"
#include "core/millisec.h"
#include "loop/hextostring.h"
#include "ports/loopserialport.h"

#include <utility>

ComLoopSelector::ComLoopSelector(std::unique_ptr<LoopSerialPort> port, QString portText, std::int32_t waitMs,
                                 TickSource &ticks, LoopLogLine log, std::function<void()> frameSent)
      : m_port(std::move(port)), m_portText(std::move(portText)), m_waitMs(waitMs), m_ticks(ticks),
        m_log(std::move(log)), m_frameSent(std::move(frameSent))
{
    // The unit's replies on the loop port are not evaluated.
    LoopSerialPort *p = m_port.get();
    // The port is sender and context at once, so the connection ends with it and the captured
    // pointer cannot outlive it.
    QObject::connect(p, &LoopSerialPort::dataAvailable, p, [p] { p->ReceiveStr(); });
}

ComLoopSelector::~ComLoopSelector() = default;

void ComLoopSelector::reconfigure(QString portText, std::int32_t waitMs)
{
    m_portText = std::move(portText);
    m_waitMs = waitMs;
}

void ComLoopSelector::select(std::int32_t n)
{
    const QString number = QString::number(n);
    m_log(QStringLiteral("Preparing to set Loop Port to ") + number);
    const std::int32_t p = StrToInt(m_portText);
    if (p != m_port->Port()) {
        if (m_port->Open())
            m_port->setOpen(false);
        m_port->setPort(p);
    }
    if (!m_port->Open())
        m_port->setOpen(true);
    // For loop 5 the digits are "023503", sent as 02h, 35h, 03h: the "3" before the number makes
    // the character code of its digit. This holds for one-digit numbers only.
    const QString frame = HexToString(QStringLiteral("02") + QStringLiteral("3") + number + QStringLiteral("03"));
    m_log(QStringLiteral("Setting Loop Port to ") + number);
    m_port->SendStr(frame);
    m_log(QStringLiteral("......... "));
    Millisec(m_waitMs, m_ticks);
    m_log(QStringLiteral("Com") + m_portText + QStringLiteral(" Loop Port Set to ") + number);
    m_frameSent();
    m_port->setOpen(false);
    m_log(QStringLiteral("Clear and close Loop Port"));
}

QString ComLoopSelector::device() const
{
    return QStringLiteral("COM%1 %2").arg(m_port->Port()).arg(m_port->device()).trimmed();
}

void ComLoopSelector::release()
{
    if (m_port->Open())
        m_port->setOpen(false);
}
