#pragma once
// The run's loop policy: which loop is selected when, and how.
//
// - The automatic switch: every few seconds the next loop after the one in
//   the setup (8 is followed by 1). An enabled countdown is never started
//   over by a selection: it keeps its time.
// - Selections asked for while an exchange waits for its reply run once that
//   exchange has been judged, each once and in the order asked, also when the
//   run was stopped in that wait; Stop's word on the automatic switch comes
//   after the switches asked for before it.
// - The ways of selecting (none, the parallel port, the loop COM port) live
//   as long as the policy; the setup names the one used at each selection.
//   The COM way owns the loop port; when another way takes over, a port a
//   failed switch left open is closed.
//
// It knows the run only through its hooks, so it can be driven without an
// engine or a window.

#include "run/runoutcomes.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ComLoopSelector;
class LoopSelector;
class LoopSerialPort;
class NoLoopSelector;
class ParallelLoopSelector;
class PortOutput;
class RunSetup;
class RunView;
class SwitchTimer;
class TickSource;

class LoopPolicy {
public:
    // What the policy asks of the run.
    struct Hooks {
        // An exchange has begun and has not been judged yet.
        std::function<bool()> exchangeInFlight;
        // Select loop n now (the run's own selection, which comes back to
        // select() below).
        std::function<void(std::int32_t n)> selectNow;
        // Whether a run is going, and Stop (the run's own, which comes back
        // to runStopped() below).
        std::function<bool()> running;
        std::function<void()> stop;
        // A line for the operator's standard error: the loop port's own
        // notes, and its device lost.
        std::function<void(const QString &line)> diagnostic;
    };

    // How one selection went: whether a port selected the loop, and the
    // failure, if it failed (reported here once; the caller tells the
    // operator).
    struct Selection {
        bool switched = false;
        std::optional<LoopSelectionFailure> failure;
    };

    // The view is told the loop stepped to, the switch count and the
    // selectors' log lines; ticks pace the pauses of a selection.
    LoopPolicy(Hooks hooks, const RunSetup &setup, RunView &view, TickSource &ticks, PortOutput &output,
               std::unique_ptr<LoopSerialPort> loopPort, std::unique_ptr<SwitchTimer> timer);
    ~LoopPolicy();
    LoopPolicy(const LoopPolicy &) = delete;
    LoopPolicy &operator=(const LoopPolicy &) = delete;

    // Select loop n now, or, while an exchange waits, once it is judged.
    void selectLoop(std::int32_t n);
    // Stop the run now, or, while an exchange waits, once it is judged and
    // the selections asked for before have run (if the run is still going
    // then).
    void stopAfterExchange();
    // The exchange is over: what waited for it, in the order asked.
    void runQueued();
    // A new run, or Close: nothing asked for before runs any more.
    void forgetQueued();

    // Selects loop n the way the setup names now; after a selection that
    // went through, the automatic switch is enabled when the setup asks for
    // it (a running countdown keeps its time).
    Selection select(std::int32_t n);

    // The automatic switch's countdown ran out: on to the next loop.
    void switchTimerFired();
    void setSwitchInterval(int ms);
    // The run stopped: the automatic switch is off, now and after the
    // switches still queued (their ends enable it again).
    void runStopped();
    // The operator turned automatic switching on or off.
    void autoSwitchChanged(bool running);
    // The countdown starts over (the display mode changed).
    void restartSwitchTimer();
    // The program ends: the countdown off, nothing queued runs, the loop
    // port closed.
    void end();

    // The pause the unit is given after the loop COM port's frame (ms).
    std::int32_t loopWait() const { return m_loopWaitMs; }
    void setLoopWait(std::int32_t ms) { m_loopWaitMs = ms; }
    // The loop COM port's frames sent since the program began.
    std::int32_t switchCount() const { return m_switchCount; }
    // The role and device of the way the last selection was made (or
    // tried); empty before the first and when none selected the loop.
    QString selectionRole() const;
    QString selectionDevice() const;

    LoopSerialPort &loopPort();
    const SwitchTimer &switchTimer() const { return *m_timer; }

private:
    struct Queued {
        enum class Kind : std::uint8_t { SelectLoop, Stop, StopSwitchTimer } kind;
        std::int32_t loop = 0;
    };
    // The selector the setup names now, set up from it; the one used last
    // lets go when it is another.
    LoopSelector &chooseSelector();
    void log(const QString &line);

    Hooks m_hooks;
    const RunSetup &m_setup;
    RunView &m_view;
    TickSource &m_ticks;
    std::unique_ptr<SwitchTimer> m_timer;
    std::unique_ptr<NoLoopSelector> m_none;
    std::unique_ptr<ParallelLoopSelector> m_parallel;
    std::unique_ptr<ComLoopSelector> m_com;
    LoopSelector *m_current = nullptr;
    std::vector<Queued> m_queued;
    std::int32_t m_loopWaitMs = 0;
    std::int32_t m_switchCount = 0;
    bool m_ended = false;
};
