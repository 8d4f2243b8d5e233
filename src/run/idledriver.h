#pragma once
// The idle-driven cycle over Qt's event loop: the installed handler runs each
// time the GUI thread is about to wait for events, once, and the thread then
// sleeps until the next event. A handler that changes the display wakes the
// thread for the next step, as the change's repaint would; a handler that
// changes nothing leaves the thread asleep until a timer or a device wakes it.
//
// One step per turn of the event loop: what arrived while a step ran (a key,
// a click) is handled before the next step begins, even when the step waited
// inside and dispatched events itself.

#include <QObject>
#include <QTimer>
#include <functional>

class IdleDriver : public QObject {
    Q_OBJECT
public:
    explicit IdleDriver(QObject *parent = nullptr);

    void install(std::function<void()> handler);
    void remove();
    bool installed() const { return bool(m_handler); }

    // One tick of the heartbeat: what is pending is dispatched; only when
    // nothing was, the idle step runs (when installed).
    void handleMessage();
    void runIdleStep();
    // The step changed what the window shows: bring the next step. Several
    // calls before it comes make one.
    void wake();

private:
    std::function<void()> m_handler;
    QTimer m_wakeTimer;
    bool m_inStep = false;
    bool m_woken = false; // wake() during the running step
};
