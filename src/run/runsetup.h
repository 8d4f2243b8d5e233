#pragma once
// The operator's setup, read live: the run asks at the moment it needs a value
// (the baud text when the port is set up, the pump number again after the
// reply, the loop text at each step) and never keeps a copy. The window answers
// from its controls; the batch front end from its options.
//
// The setters are the program's own writes: they raise none of the change
// handlers an operator's edit raises, except the string-mode box, whose every
// change of state switches the display as a click would.

#include <QString>

class RunSetup {
public:
    virtual ~RunSetup() = default;

    // Test port
    virtual QString baudText() const = 0;
    virtual void setBaudText(const QString &text) = 0;
    virtual QString comPortText() const = 0;
    virtual void setComPortText(const QString &text) = 0;
    // How the test port is named in what the run says about it: its COM
    // number, unless the front end was given the device itself.
    virtual QString testPortName() const { return QStringLiteral("COM") + comPortText(); }

    // Loop selection
    virtual QString lptPortText() const = 0;
    virtual void setLptPortText(const QString &text) = 0;
    virtual QString overrideAddressText() const = 0;
    virtual void setOverrideAddressText(const QString &text) = 0;
    virtual QString loopText() const = 0;
    virtual void setLoopText(const QString &text) = 0;
    virtual bool loopSwitching() const = 0;
    virtual void setLoopSwitching(bool on) = 0;
    virtual bool comSwitching() const = 0;
    virtual void setComSwitching(bool on) = 0;
    virtual bool autoSwitch() const = 0;
    virtual void setAutoSwitch(bool on) = 0;
    virtual QString intervalText() const = 0;
    // The loop COM port switches completed, as the window shows them.
    virtual QString switchCountText() const = 0;
    virtual void setSwitchCountText(const QString &text) = 0;

    // Exchange
    virtual bool stringMode() const = 0;
    virtual void setStringMode(bool on) = 0;

    // Pump poll
    virtual bool pumpPanelShown() const = 0;
    virtual QString pumpNumberText() const = 0;
    virtual QString pumpBaudText() const = 0;
    virtual void setPumpBaudText(const QString &text) = 0;
    virtual QString sweepStepText() const = 0;
    virtual bool sweepIncrease() const = 0;
    virtual QString sweepLoopsText() const = 0;
};
