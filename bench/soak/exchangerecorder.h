#pragma once
// Writes one line per exchange the run reports: when it was sent, when it
// ended, what was sent, how it ended, what was taken as the reply and the
// counters after it. Between exchanges it also watches the counters, for a
// timer that runs out after its reply.
//
//   k  send_ms  end_ms  tx_hex  outcome  pass  errors  rx_hex
//
// ms on the monotonic clock (the simulator's exchange log uses the same);
// outcome "reply" (CommsOK), "timeout" (StopIt) or "none"; rx_hex the received
// block the window compares ("-" unless a reply was taken).

#include "run/exchangerecord.h"

#include <QFile>
#include <QObject>
#include <functional>

class TTestForm;

class ExchangeRecorder : public QObject {
    Q_OBJECT
public:
    // Make it before the window (its first look then comes before the
    // window's idle step), then attach() the window (the second look after it).
    explicit ExchangeRecorder(const QString &fileName, QObject *parent = nullptr);
    void attach(TTestForm &form);

    bool isOpen() const { return m_file.isOpen(); }
    qint64 exchanges() const { return m_count; }
    // Called after each recorded exchange, with the number recorded so far.
    void onExchange(std::function<void(qint64)> callback) { m_callback = std::move(callback); }
    // Counter changes seen outside any exchange (a timer running out between
    // two exchanges), written as lines of outcome "between".
    qint64 betweenChanges() const { return m_between; }
    void finish();

    static qint64 nowMs();

private:
    void record(const ExchangeRecord &r);
    void look();
    void write(const QByteArray &line);

    void watch();

    TTestForm *m_form = nullptr;
    QFile m_file;
    qint64 m_count = 0;
    qint64 m_between = 0;
    std::int32_t m_lastPass = 0;
    std::int32_t m_lastErrors = 0;
    std::function<void(qint64)> m_callback;
};
