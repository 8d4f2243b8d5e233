#pragma once
// The idle-driven cycle over Qt's event loop: the installed handler runs each
// time the GUI thread is about to wait for events, once, and the thread then
// sleeps until the next event. A handler that changes the display posts a
// repaint, which wakes the thread for the next step at once; a handler that
// changes nothing leaves the thread asleep until a timer or a device wakes it.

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

    // One step of the heartbeat: dispatch what is pending, then run the idle
    // step once (when installed).
    void handleMessage();
    void runIdleStep();
    // The step changed what the window shows: wake the thread for the next
    // step, as the repaint of the change would. Several calls before the
    // wake-up is dispatched make one wake-up.
    void wake();

private:
    std::function<void()> m_handler;
    QTimer m_wakeTimer;
};
