#pragma once
// Selects the loop by a frame on the loop COM port: STX, "3" and the loop's
// digit, ETX. The port is opened for the frame and closed after the wait
// that lets the unit act on it.

#include "loop/loopselector.h"

class LoopSerialPort;
class TickSource;

class ComLoopSelector final : public LoopSelector {
public:
    // portText: the loop port's COM number as the operator typed it;
    // waitMs: the pause after the frame; frameSent: told once per frame on
    // the wire (the window counts the switches).
    ComLoopSelector(LoopSerialPort &port, QString portText, std::int32_t waitMs, TickSource &ticks, LoopLogLine log,
                    std::function<void()> frameSent);

    void select(std::int32_t n) override;
    bool switches() const override { return true; }
    QString role() const override { return QStringLiteral("loop port"); }
    QString device() const override;

private:
    LoopSerialPort &m_port;
    QString m_portText;
    std::int32_t m_waitMs;
    TickSource &m_ticks;
    LoopLogLine m_log;
    std::function<void()> m_frameSent;
};
