#pragma once
// The idle-driven cycle over Qt's event loop: the installed handler runs each
// time the GUI thread is about to wait for events, once, and the thread then
// sleeps until the next event. A handler that changes the display wakes the
// thread for the next step, as the change's repaint would; a handler that
// changes nothing leaves the thread asleep until a timer or a device wakes it.
//
// A step that waited inside (an exchange dispatching events until its reply)
// has just looked at every event source, so when it wakes the driver the next
// step follows at once: the turn of the event loop in between would find
// nothing that the next step's own wait does not dispatch a few microseconds
// later, and it would cost a system call per exchange. The loop still turns
// after a bounded number of such steps, and once they have taken a few
// milliseconds: an event loop asked to exit (a nested one, or the program's)
// returns only when it turns.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>

class IdleDriver : public QObject {
    Q_OBJECT
public:
    // Steps that may follow each other before the event loop turns, and the
    // time after which it turns even when fewer have run.
    static constexpr int kStepsPerTurn = 64;
    static constexpr int kTurnIntervalMs = 5;

    explicit IdleDriver(int turnIntervalMs = kTurnIntervalMs, QObject *parent = nullptr);

    void install(std::function<void()> handler);
    void remove();
    bool installed() const { return bool(m_handler); }

    // One step of the heartbeat: dispatch what is pending, then run the idle
    // step once (when installed).
    void handleMessage();
    void runIdleStep();
    // The step changed what the window shows: bring the next step. Several
    // calls before it comes make one.
    void wake();

private:
    std::function<void()> m_handler;
    QTimer m_wakeTimer;
    int m_turnIntervalMs;
    QElapsedTimer m_sinceTurn;
    bool m_inStep = false;
    bool m_woken = false;      // wake() during the running step
    bool m_dispatched = false; // events dispatched during the running step
};
