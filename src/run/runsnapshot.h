#pragma once
// The run as it stands, read in one go: what a front end shows or decides
// on besides the typed signals. A copy: holding it keeps nothing of the run.

#include "ports/linerate.h"
#include "run/runstate.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

struct RunSnapshot {
    RunState state = RunState::Ready;
    // The window's counters, nErrorCount and nPassCount: never reset while
    // the program runs.
    std::int32_t passes = 0;
    std::int32_t errors = 0;
    // The exchange shown: the block sent last, the reply taken last (the
    // receive record up to its first zero byte), and where the single
    // characters stand (cell 1 to 26, character 1 to 36; 0 before the first).
    QByteArray sent;
    QByteArray received;
    std::int32_t cell = 0;
    std::int32_t character = 0;
    bool exchangeInFlight = false;
    // The loop selected last, whether a port selected it, and whether it is
    // set (no exchange runs while it is not).
    std::int32_t loop = 0;
    bool switched = false;
    bool loopSet = false;
    // The loop COM port switches completed, and the baud rate the pump sweep
    // has reached, as the setup holds them.
    std::int32_t switchCount = 0;
    std::int32_t sweepBaud = 0;
    // The devices as resolved: the test port's once it opened (and the rate
    // its driver made), the one the last loop selection used and its role
    // ("loop port", "port output").
    QString testPortDevice;
    LineRate testPortRate;
    QString loopSelectionDevice;
    QString loopSelectionRole;
};
