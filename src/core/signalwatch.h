#pragma once
// Signals as a Qt signal: the handler only writes the signal's number into a
// socket pair (the one thing safe there); a socket notifier reads it on the
// event loop. One watcher at a time: the handler knows one socket pair.

#include <QObject>
#include <initializer_list>
#include <vector>

class QSocketNotifier;

class SignalWatch : public QObject {
    Q_OBJECT
public:
    // Catches the given signals (e.g. SIGINT, SIGTERM) until destroyed, when
    // their default action comes back. A signal ignored when the program
    // started (nohup) stays ignored.
    explicit SignalWatch(std::initializer_list<int> signalNumbers, QObject *parent = nullptr);
    ~SignalWatch() override;

    // Ends the program at once with the exit status: no destructor and no
    // exit handler runs, so nothing more reaches a port or a file.
    [[noreturn]] static void exitNow(int exitStatus);
    // Ends the program as the signal's default action does, as if nobody
    // had caught it.
    [[noreturn]] static void endAsUncaught(int signalNumber);

Q_SIGNALS:
    void raised(int signalNumber);

private:
    void readPending();

    std::vector<int> m_signals;
    QSocketNotifier *m_notifier = nullptr;
};
