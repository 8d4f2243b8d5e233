#pragma once
// A setup for tests with no window: plain values, as a front end without
// boxes holds them.

#include "run/runsetup.h"

// The setup as plain values, as a front end without boxes holds it.
struct ScriptedSetup : RunSetup {
    std::int32_t baudRate = 57600, com = 1, lpt = 1, loopNumber = 1;
    QString address, interval = QStringLiteral("3");
    bool doLoop = false, useComm = false, autoLoop = false, string = false, pumpPanel = false, increase = false;
    std::int32_t pump = 8, pumpRate = 5787, step = 8, sweepRounds = 4;

    SetupNumber baud() const override { return SetupNumber(baudRate); }
    SetupNumber comPort() const override { return SetupNumber(com); }
    SetupNumber lptPort() const override { return SetupNumber(lpt); }
    QString overrideAddress() const override { return address; }
    SetupNumber loop() const override { return SetupNumber(loopNumber); }
    bool loopSwitching() const override { return doLoop; }
    bool comSwitching() const override { return useComm; }
    bool autoSwitch() const override { return autoLoop; }
    QString switchInterval() const override { return interval; }
    bool stringMode() const override { return string; }
    bool pumpPanelShown() const override { return pumpPanel; }
    SetupNumber pumpNumber() const override { return SetupNumber(pump); }
    SetupNumber pumpBaud() const override { return SetupNumber(pumpRate); }
    SetupNumber sweepStep() const override { return SetupNumber(step); }
    bool sweepIncrease() const override { return increase; }
    SetupNumber sweepLoops() const override { return SetupNumber(sweepRounds); }
};
