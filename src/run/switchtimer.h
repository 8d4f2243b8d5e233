#pragma once
// The automatic loop switch's countdown. The run's own goes on a QTimer;
// tests put in one they fire themselves.

#include <QPointer>
#include <QTimer>

class QObject;

class SwitchTimer {
public:
    virtual ~SwitchTimer() = default;
    virtual void setInterval(int ms) = 0;
    // Starts the countdown over.
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

// The countdown on a QTimer under parent, named "tmr2"; whoever holds it
// connects the QTimer's timeout.
class QtSwitchTimer final : public SwitchTimer {
public:
    explicit QtSwitchTimer(QObject *parent);
    ~QtSwitchTimer() override;
    QtSwitchTimer(const QtSwitchTimer &) = delete;
    QtSwitchTimer &operator=(const QtSwitchTimer &) = delete;

    QTimer &timer() { return *m_timer; }

    void setInterval(int ms) override;
    void start() override;
    void stop() override;
    bool isActive() const override;

private:
    QPointer<QTimer> m_timer;
};
