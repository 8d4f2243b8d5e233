#pragma once
// One engine on a pseudo-terminal test port with an echoing far end, its setup
// scripted, what it shows recorded, and fixed pauses passing at once on a tick
// source of the test's own. No widget anywhere.

#include "core/millisec.h"
#include "ports/portoutput.h"
#include "run/runengine.h"
#include "run/runsetup.h"
#include "run/runview.h"
#include "support/echopeer.h"
#include "support/programdir.h"
#include "support/ptypair.h"
#include "support/recordingui.h"

#include <QElapsedTimer>
#include <QStringList>
#include <memory>
#include <vector>

// The setup as plain values; the program's own writes are noted.
struct ScriptedSetup : RunSetup {
    QString baud = QStringLiteral("57600"), com = QStringLiteral("1"), lpt = QStringLiteral("1"), address;
    QString loop = QStringLiteral("1"), interval = QStringLiteral("3"), switchCount = QStringLiteral("0");
    bool doLoop = false, useComm = false, autoLoop = false, string = false, pumpPanel = false, increase = false;
    QString pump = QStringLiteral("8"), pumpBaud = QStringLiteral("5787"), step = QStringLiteral("8");
    QString sweepLoops = QStringLiteral("4");
    QStringList writes;

    QString baudText() const override { return baud; }
    void setBaudText(const QString &t) override { writes << QStringLiteral("baud=") + t, baud = t; }
    QString comPortText() const override { return com; }
    void setComPortText(const QString &t) override { writes << QStringLiteral("com=") + t, com = t; }
    QString lptPortText() const override { return lpt; }
    void setLptPortText(const QString &t) override { writes << QStringLiteral("lpt=") + t, lpt = t; }
    QString overrideAddressText() const override { return address; }
    void setOverrideAddressText(const QString &t) override { address = t; }
    QString loopText() const override { return loop; }
    void setLoopText(const QString &t) override { writes << QStringLiteral("loop=") + t, loop = t; }
    bool loopSwitching() const override { return doLoop; }
    void setLoopSwitching(bool on) override { writes << QStringLiteral("doLoop=%1").arg(on), doLoop = on; }
    bool comSwitching() const override { return useComm; }
    void setComSwitching(bool on) override { useComm = on; }
    bool autoSwitch() const override { return autoLoop; }
    void setAutoSwitch(bool on) override { autoLoop = on; }
    QString intervalText() const override { return interval; }
    QString switchCountText() const override { return switchCount; }
    void setSwitchCountText(const QString &t) override { switchCount = t; }
    bool stringMode() const override { return string; }
    void setStringMode(bool on) override { string = on; }
    bool pumpPanelShown() const override { return pumpPanel; }
    QString pumpNumberText() const override { return pump; }
    QString pumpBaudText() const override { return pumpBaud; }
    void setPumpBaudText(const QString &t) override { pumpBaud = t; }
    QString sweepStepText() const override { return step; }
    bool sweepIncrease() const override { return increase; }
    QString sweepLoopsText() const override { return sweepLoops; }
};

struct RecordingView : RunView {
    QStringList lines;
    std::vector<RunState> states;
    int counterUpdates = 0;
    QString transmitted, receivedLine;

    void log(const QString &line) override { lines << line; }
    void showRunState(RunState state) override { states.push_back(state); }
    void showCounters(std::int32_t, std::int32_t) override { ++counterUpdates; }
    void showTransmitCell(std::int32_t, const QString &text) override { transmitted = text; }
    void showReceiveCell(std::int32_t, const QString &) override {}
    void showTransmitString(const QString &text) override { transmitted = text; }
    void clearReceiveString() override { receivedLine.clear(); }
    void appendReceiveString(const QString &text) override { receivedLine += text; }
    void finishReceiveString() override {}
    void showDisplayMode(bool) override {}
    void showSwitchCounters() override {}
    void repaintSwitchCount() override {}
    void showSavedSettingsFound(bool) override {}
    void repaintSweepBaud() override {}
};

// Real time, except that a pause passes at once and is only noted.
class SkippingTicks : public TickSource {
public:
    explicit SkippingTicks(std::int64_t *slept) : m_slept(slept) { m_clock.start(); }
    quint32 now() override { return quint32(m_clock.elapsed() + *m_slept); }
    void sleepFor(quint32 ms) override { *m_slept += ms; }

private:
    QElapsedTimer m_clock;
    std::int64_t *m_slept;
};

struct EngineFixture {
    ProgramDir dir;
    PtyPair testPty;
    RecordingUi ui;
    EchoPeer peer{testPty.masterFd()};
    ScriptedSetup setup;
    RecordingView view;
    std::int64_t sleptMs = 0;
    std::unique_ptr<RunEngine> engine;
    std::vector<ExchangeRecord> records;

    EngineFixture()
    {
        dir.writeIoPortStandIn(QStringLiteral("ioports.bin"));
        dir.mapPorts({{1, testPty.slavePath()}}, dir.filePath(QStringLiteral("ioports.bin")));
        engine = std::make_unique<RunEngine>(setup, view, ui, dir.path(), nullptr,
                                             std::make_unique<SkippingTicks>(&sleptMs));
        QObject::connect(engine.get(), &RunEngine::exchangeFinished,
                         [this](const ExchangeRecord &r) { records.push_back(r); });
        engine->create();
    }
    ~EngineFixture() { ui.failOnUnseen(); }
};
