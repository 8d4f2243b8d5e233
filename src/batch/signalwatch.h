#pragma once
// SIGINT and SIGTERM as a Qt signal: the handler only writes the signal's
// number into a socket pair (the one thing safe there); a socket notifier
// reads it on the event loop.

#include <QObject>

class QSocketNotifier;

class SignalWatch : public QObject {
    Q_OBJECT
public:
    explicit SignalWatch(QObject *parent = nullptr);
    ~SignalWatch() override;

Q_SIGNALS:
    void raised(int signalNumber);

private:
    void readPending();

    QSocketNotifier *m_notifier = nullptr;
};
