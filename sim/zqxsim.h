#pragma once
// The simulated ZQX unit: serves the test port (echo with faults, pump
// answers), reads loop selections from the loop port and from the I/O-port
// file, tells the operator on stdout what it does and keeps the exchange log.
//
//   LinePort(test) --received--> onTestBytes -> FaultEngine / PumpResponder
//                                   -> now, or the bounded delay queue -> LinePort::send
//   LinePort(loop) --received--> LoopFrameDecoder --+
//   IoFileWatch    --selected--------------------------+--> selectLoop -> per-loop faults

#include "exchangerecord.h"
#include "faultengine.h"
#include "iofilewatch.h"
#include "lineport.h"
#include "loopframedecoder.h"
#include "pumpresponder.h"
#include "simoptions.h"
#include "wirepacer.h"
#include "wiretiming.h"

#include <QFile>
#include <QObject>
#include <QTimer>

#include <deque>
#include <map>
#include <memory>

class ZqxSim : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxWaitingReplies = 256;
    static constexpr int kStatusIntervalMs = 2000;
    static constexpr int kLineWatchMs = 250;

    explicit ZqxSim(SimOptions options, QObject *parent = nullptr);
    ~ZqxSim() override;

    // Opens the lines and the I/O file, tells the tool where they are and
    // prints "zqx-sim ready". False with *error when something cannot be set up.
    bool start(QString *error);
    // One command line from standard input; returns the answer to print.
    QString command(const QString &line);
    QString statusLine() const;
    // How late the simulated wire handed bytes to the PC; empty without --wire.
    QString pacingText() const;
    static QString commandHelp();

private:
    struct Counters {
        qint64 received = 0;
        qint64 echoed = 0;
        qint64 dropped = 0;
        qint64 corrupted = 0;
        qint64 delayed = 0; // replies
        qint64 late = 0; // replies
        qint64 pumpAnswered = 0;
        qint64 pumpUnanswered = 0;
        qint64 silenced = 0;
        qint64 overflowed = 0; // bytes
    };

    static qint64 nowMs();
    void say(const QString &line) const;
    void note(const QString &line);
    bool openLines(QString *error);
    bool openIoFile(QString *error);
    bool openExchangeLog(QString *error);
    bool tellTool(QString *error);
    void printSetup();

    void onTestBytes(const QByteArray &bytes);
    void onLoopBytes(const QByteArray &bytes);
    void feedLoopBytes(const QByteArray &bytes);
    void feedLoopBytesDue();
    void sendOnWire(ExchangeRecord record, const std::vector<std::int64_t> &arrivals, int delayMs);
    bool wireParity() const;
    void reportGarbage(const QList<LoopFrameDecoder::Event> &events);
    void selectLoop(int loop, const QString &how);
    FaultSettings faultsFor(int loop) const;
    QString faultSummary(int loop) const;
    void watchLines();

    // A reply held back: on the wire its bytes are handed to the unit's line
    // no sooner than readyNs (empty without the wire).
    struct HeldReply {
        ExchangeRecord record;
        std::vector<std::int64_t> readyNs;
    };
    void queueReply(const ExchangeRecord &record, int delayMs, std::vector<std::int64_t> readyNs = {});
    void sendReply(ExchangeRecord record);
    // The reply's bytes onto the unit's line, behind what it carries now.
    void putOnWire(ExchangeRecord record, std::vector<std::int64_t> readyNs);
    void sendDue();
    void logRecord(const ExchangeRecord &record);

    SimOptions m_opt;
    quint64 m_seed = 0;
    FaultEngine m_faults;
    PumpResponder m_pumps;
    LoopFrameDecoder m_frames;
    std::unique_ptr<LinePort> m_test;
    std::unique_ptr<LinePort> m_loop;
    std::unique_ptr<IoFileWatch> m_io;
    QString m_ioPath;
    bool m_removeIoFile = false;
    QFile m_log;

    int m_selectedLoop = -1;
    LinePort::Settings m_testLine;
    LinePort::Settings m_loopLine;
    PumpResponder::State m_shownPumpState = PumpResponder::State::Idle;
    Counters m_count;

    std::multimap<qint64, HeldReply> m_waiting; // due ms -> reply
    QTimer m_delayTimer;
    QTimer m_statusTimer;
    QString m_lastStatus; // the last periodic status line shown
    QTimer m_lineWatch;
    QTimer m_partialFrameTimer;

    std::unique_ptr<WirePacer> m_pacer;
    WireTiming m_wire;
    int m_wireBaud = -1; // the rate the test line's timing was made at
    WireTiming m_loopWire;
    std::deque<std::pair<std::int64_t, QByteArray>> m_loopInFlight; // due ns -> bytes
    QTimer m_loopWireTimer;
};
