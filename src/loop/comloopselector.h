#pragma once
// Selects the loop by a frame on the loop COM port: STX, "3" and the loop's
// digit, ETX. The port is opened for the frame and closed after the wait
// that lets the unit act on it. The selector owns the port for as long as it
// lives; the COM number and the wait are taken from the setup at each
// selection.

#include "loop/loopselector.h"

#include <memory>

class LoopSerialPort;
class TickSource;

class ComLoopSelector final : public LoopSelector {
public:
    // portText: the loop port's COM number as the operator typed it;
    // waitMs: the pause after the frame; frameSent: told once per frame on
    // the wire (the window counts the switches). The unit's replies on the
    // port are read and thrown away.
    ComLoopSelector(std::unique_ptr<LoopSerialPort> port, QString portText, std::int32_t waitMs, TickSource &ticks,
                    LoopLogLine log, std::function<void()> frameSent);
    ~ComLoopSelector() override;

    // The setup as it is at the next selection; a new COM number takes
    // effect at that selection's opening.
    void reconfigure(QString portText, std::int32_t waitMs);

    void select(std::int32_t n) override;
    bool switches() const override { return true; }
    QString role() const override { return QStringLiteral("loop port"); }
    QString device() const override;
    // Closes the port a failed switch left open.
    void release() override;

    LoopSerialPort &port() { return *m_port; }

private:
    std::unique_ptr<LoopSerialPort> m_port;
    QString m_portText;
    std::int32_t m_waitMs;
    TickSource &m_ticks;
    LoopLogLine m_log;
    std::function<void()> m_frameSent;
};
