#pragma once
// The run's setup in batch mode: plain values, taken from the saved setup and
// the command line before Start; the driver changes the loop text as it goes.

#include "run/runsetup.h"

class BatchSetup : public RunSetup {
public:
    QString baudText() const override { return m_baud; }
    void setBaudText(const QString &text) override { m_baud = text; }
    QString comPortText() const override { return m_com; }
    void setComPortText(const QString &text) override { m_com = text; }
    // A device given by its path (--device) is named by it: the COM number
    // the run maps it to is only the run's own.
    QString testPortName() const override { return m_device.isEmpty() ? RunSetup::testPortName() : m_device; }
    void setTestDevice(const QString &path) { m_device = path; }
    QString lptPortText() const override { return m_lpt; }
    void setLptPortText(const QString &text) override { m_lpt = text; }
    QString overrideAddressText() const override { return m_override; }
    void setOverrideAddressText(const QString &text) override { m_override = text; }
    QString loopText() const override { return m_loop; }
    void setLoopText(const QString &text) override { m_loop = text; }
    bool loopSwitching() const override { return m_loopSwitching; }
    void setLoopSwitching(bool on) override { m_loopSwitching = on; }
    bool comSwitching() const override { return m_comSwitching; }
    void setComSwitching(bool on) override { m_comSwitching = on; }
    // The driver selects each loop itself: the automatic step stays off.
    bool autoSwitch() const override { return false; }
    void setAutoSwitch(bool) override {}
    QString intervalText() const override { return QStringLiteral("3"); }
    QString switchCountText() const override { return m_switchCount; }
    void setSwitchCountText(const QString &text) override { m_switchCount = text; }
    bool stringMode() const override { return m_stringMode; }
    void setStringMode(bool on) override { m_stringMode = on; }
    // No pump panel in batch mode: the loop-back exchange only.
    bool pumpPanelShown() const override { return false; }
    QString pumpNumberText() const override { return QStringLiteral("0"); }
    QString pumpBaudText() const override { return m_pumpBaud; }
    void setPumpBaudText(const QString &text) override { m_pumpBaud = text; }
    QString sweepStepText() const override { return QStringLiteral("0"); }
    bool sweepIncrease() const override { return false; }
    QString sweepLoopsText() const override { return QStringLiteral("0"); }

private:
    QString m_baud = QStringLiteral("57600");
    QString m_com = QStringLiteral("1");
    QString m_device;
    QString m_lpt = QStringLiteral("1");
    QString m_override;
    QString m_loop = QStringLiteral("1");
    QString m_switchCount = QStringLiteral("0");
    QString m_pumpBaud = QStringLiteral("9600");
    bool m_loopSwitching = true;
    bool m_comSwitching = false;
    bool m_stringMode = true;
};
