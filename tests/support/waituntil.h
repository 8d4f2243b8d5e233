#pragma once
// Waits for a condition while the event loop blocks between events, as the
// program's own loop does (so the idle-driven cycle runs), waking at least
// every 20 ms to look. Gives false when the time is up.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <functional>

inline bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 10000)
{
    QDeadlineTimer deadline(timeoutMs);
    QTimer wake;
    wake.start(20);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Lets the event loop run for a while (blocking between events).
inline void runEventsFor(int ms)
{
    waitUntil([] { return false; }, ms);
}
