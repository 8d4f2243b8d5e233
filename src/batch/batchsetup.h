#pragma once
// The run's setup in batch mode: typed values, taken from the saved setup and
// the command line before Start; the driver sets the loop as it goes.

#include "run/runsetup.h"
#include "run/savedsetupkeys.h"

class BatchSetup : public RunSetup {
public:
    SetupNumber baud() const override { return m_baud; }
    void setBaud(std::int32_t baud) { m_baud = SetupNumber(baud); }
    SetupNumber comPort() const override { return m_com; }
    void setComPort(std::int32_t n) { m_com = SetupNumber(n); }
    // A device given by its path (--device) is named by it: the COM number
    // the run maps it to is only the run's own.
    QString testPortName() const override { return m_device.isEmpty() ? RunSetup::testPortName() : m_device; }
    void setTestDevice(const QString &path) { m_device = path; }
    SetupNumber lptPort() const override { return m_lpt; }
    void setLptPort(std::int32_t n) { m_lpt = SetupNumber(n); }
    QString overrideAddress() const override { return m_override; }
    void setOverrideAddress(const QString &hexDigits) { m_override = hexDigits; }
    SetupNumber loop() const override { return m_loop; }
    void setLoop(std::int32_t n) { m_loop = SetupNumber(n); }
    bool loopSwitching() const override { return m_loopSwitching; }
    void setLoopSwitching(bool on) { m_loopSwitching = on; }
    bool comSwitching() const override { return m_comSwitching; }
    void setComSwitching(bool on) { m_comSwitching = on; }
    // The driver selects each loop itself: the automatic step stays off.
    bool autoSwitch() const override { return false; }
    QString switchInterval() const override { return QStringLiteral("3"); }
    bool stringMode() const override { return m_stringMode; }
    void setStringMode(bool on) { m_stringMode = on; }
    // No pump panel in batch mode: the loop-back exchange only.
    bool pumpPanelShown() const override { return false; }
    SetupNumber pumpNumber() const override { return SetupNumber(0); }
    SetupNumber pumpBaud() const override { return SetupNumber(9600); }
    SetupNumber sweepStep() const override { return SetupNumber(0); }
    bool sweepIncrease() const override { return false; }
    SetupNumber sweepLoops() const override { return SetupNumber(0); }

    // The setup the window saved at its last Start: its numbers as they
    // were typed there, so the run logs and records them the same way.
    void restore(const SavedSetup &saved)
    {
        m_baud = SetupNumber::typed(saved.baud);
        m_com = SetupNumber::typed(saved.comPort);
        m_lpt = SetupNumber::typed(saved.lptPort);
        m_override = saved.overrideAddress;
        m_loop = SetupNumber::typed(saved.loop);
        m_comSwitching = saved.comSwitching;
        m_stringMode = saved.stringMode;
        m_loopSwitching = saved.loopSwitching;
    }

private:
    SetupNumber m_baud{57600};
    SetupNumber m_com{1};
    QString m_device;
    SetupNumber m_lpt{1};
    QString m_override;
    SetupNumber m_loop{1};
    bool m_loopSwitching = true;
    bool m_comSwitching = false;
    bool m_stringMode = true;
};
