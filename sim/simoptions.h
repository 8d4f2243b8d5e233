#pragma once
// The command line of zqx-sim.

#include "faultsettings.h"
#include "loopfault.h"
#include "pumpresponder.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

struct SimOptions {
    // Lines: a pseudo-terminal each unless a real device is given.
    QString testDevice;
    QString loopDevice;
    int testBaud = 57600;
    int loopBaud = 9600;
    char testParity = 'N';
    int testCom = 1;
    int loopCom = 2;

    QString settingsFile; // section PORTS written there when set
    QString ioFile; // empty: a file of our own in the temporary directory
    QList<int> ioBases{888, 632};

    FaultSettings faults;
    int delayMs = 0;
    double latePercent = 0;
    int lateMs = 0;
    std::optional<quint64> seed;
    QMap<int, LoopFault> loopFaults;

    QList<int> pumps;
    PumpResponder::State pumpState = PumpResponder::State::Idle;
    int pumpCycleSeconds = 0;
    std::optional<PumpResponder::Window> pumpWindow;

    QString exchangeLog;
    // The periodic status line; off by default, so that a simulator sharing
    // a terminal with the tool does not tear the tool's progress line.
    bool status = false;

    // Play the test line at its real speed (pseudo-terminals only).
    bool wire = false;
    bool wirePrecise = false; // with wire: spin before each byte, real-time priority where permitted
    int usbLatencyMs = 0; // with wire: replies reach the PC in chunks at most this often

    struct Parsed;
    // args includes the program name first, as QCoreApplication::arguments() gives it.
    static Parsed parse(const QStringList &args);
    static QString helpText();
};

struct SimOptions::Parsed {
    SimOptions options;
    bool help = false;
    QString error; // empty when the command line was good
};
