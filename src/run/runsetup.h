#pragma once
// The operator's setup, typed, read live: the run asks at the moment it needs
// a value (the baud rate when the port is set up, the pump number again after
// the reply, the loop at each step) and never keeps a copy. The window answers
// from its controls, the batch front end from its options. The run writes
// nothing here: what it changes it reports through RunView, and the front end
// answers the new value from then on.

#include "run/setupnumber.h"

#include <QString>

class RunSetup {
public:
    virtual ~RunSetup() = default;

    // Test port
    virtual SetupNumber baud() const = 0;
    virtual SetupNumber comPort() const = 0;
    // How the test port is named in what the run says about it: its COM
    // number, unless the front end was given the device itself.
    virtual QString testPortName() const { return QStringLiteral("COM") + comPort().text(); }

    // Loop selection: the loop port (the parallel port "1" or another, or
    // the loop COM port's number), the parallel port's base address in
    // hexadecimal digits as typed (empty: the standard one), the loop.
    virtual SetupNumber lptPort() const = 0;
    virtual QString overrideAddress() const = 0;
    virtual SetupNumber loop() const = 0;
    // Whether loops are switched at all, through the loop COM port rather
    // than the parallel port, and automatically.
    virtual bool loopSwitching() const = 0;
    virtual bool comSwitching() const = 0;
    virtual bool autoSwitch() const = 0;
    // The automatic switch's interval in seconds as typed: its rule reads
    // the text (loop/intervalrule.h).
    virtual QString switchInterval() const = 0;

    // Exchange: strings rather than single characters.
    virtual bool stringMode() const = 0;

    // Pump poll
    virtual bool pumpPanelShown() const = 0;
    virtual SetupNumber pumpNumber() const = 0;
    virtual SetupNumber pumpBaud() const = 0;
    virtual SetupNumber sweepStep() const = 0;
    virtual bool sweepIncrease() const = 0;
    virtual SetupNumber sweepLoops() const = 0;
};
