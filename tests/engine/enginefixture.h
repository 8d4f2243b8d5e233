#pragma once
// One engine on the echoing bench (COM1 only), its setup scripted, what it
// shows recorded, and fixed pauses passing at once on a tick source of the
// test's own. No widget anywhere.

#include "core/millisec.h"
#include "ports/portoutput.h"
#include "run/runengine.h"
#include "run/runview.h"
#include "run/savedsetupkeys.h"
#include "support/echobench.h"
#include "support/scriptedsetup.h"

#include <QElapsedTimer>
#include <QStringList>
#include <memory>
#include <vector>

// Records what is shown; what the run changes in the setup goes into it, as
// a front end's setup answers the new value.
struct RecordingView : RunView {
    explicit RecordingView(ScriptedSetup &s) : setup(s) {}
    ScriptedSetup &setup;
    QStringList lines;
    std::vector<RunState> states;
    int counterUpdates = 0;
    QString transmitted, receivedLine;
    std::int32_t switchCount = 0;
    std::vector<bool> displayModes;
    std::vector<std::int32_t> sweepBauds;

    void log(const QString &line) override { lines << line; }
    void showRunState(RunState state) override { states.push_back(state); }
    void showCounters(std::int32_t, std::int32_t) override { ++counterUpdates; }
    void showTransmitCell(std::int32_t, const QString &text) override { transmitted = text; }
    void showReceiveCell(std::int32_t, const QString &) override {}
    void showTransmitString(const QString &text) override { transmitted = text; }
    void clearReceiveString() override { receivedLine.clear(); }
    void appendReceiveString(const QString &text) override { receivedLine += text; }
    void finishReceiveString() override {}
    void showDisplayMode(bool stringMode) override { displayModes.push_back(stringMode); }
    void showSwitchCounters() override {}
    void showSavedSettingsFound(bool) override {}
    void showSwitchCount(std::int32_t count) override { switchCount = count; }
    void showSweepBaud(std::int32_t baud) override
    {
        sweepBauds.push_back(baud);
        setup.pumpRate = setup.baudRate = baud;
    }
    void showBaud(const QString &text) override { setup.baudRate = text.toInt(); }
    void showLoopStep(std::int32_t loop) override { setup.loopNumber = loop; }
    void showLoopSwitchingOff() override { setup.doLoop = false; }
    void showOverrideAddress(const QString &text) override { setup.address = text; }
    void showRestoredSetup(const SavedSetup &saved) override
    {
        setup.baudRate = saved.baud.toInt();
        setup.com = saved.comPort.toInt();
        setup.lpt = saved.lptPort.toInt();
        setup.address = saved.overrideAddress;
        setup.loopNumber = saved.loop.toInt();
        setup.useComm = saved.comSwitching;
        setup.autoLoop = saved.autoSwitch;
        setup.string = saved.stringMode;
        setup.doLoop = saved.loopSwitching;
    }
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

struct EngineFixture : EchoBench {
    ScriptedSetup setup;
    RecordingView view{setup};
    std::int64_t sleptMs = 0;
    std::unique_ptr<RunEngine> engine;
    std::vector<ExchangeRecord> records;

    EngineFixture()
    {
        engine = std::make_unique<RunEngine>(setup, view, ui, dir.path(), nullptr,
                                             std::make_unique<SkippingTicks>(&sleptMs));
        QObject::connect(engine.get(), &RunEngine::exchangeFinished,
                         [this](const ExchangeRecord &r) { records.push_back(r); });
        engine->create();
    }
    ~EngineFixture() { ui.failOnUnseen(); }
};
