// The loop policy on its own, with no engine and no window: the automatic
// switch's stepping and countdown, the selections that wait for an exchange,
// and the ways of selecting that outlive a selection, with the loop port the
// COM way owns.

#include "core/errors.h"
#include "core/millisec.h"
#include "ports/comportmap.h"
#include "ports/loopserialport.h"
#include "ports/portoutput.h"
#include "run/looppolicy.h"
#include "run/silentview.h"
#include "run/switchtimer.h"
#include "support/programdir.h"
#include "support/ptypair.h"
#include "support/scriptedsetup.h"

#include <QtTest>

#include <limits>

using namespace Qt::StringLiterals;

namespace {

// A countdown the test runs itself: time passes on it only when told, and
// each start and stop is written down among the rig's events.
class FakeSwitchTimer final : public SwitchTimer {
public:
    explicit FakeSwitchTimer(QStringList &events) : m_events(events) {}
    void setInterval(int ms) override { interval = ms; }
    void start() override
    {
        ++starts;
        active = true;
        remaining = interval;
        m_events << u"timer on"_s;
    }
    void stop() override
    {
        if (active)
            m_events << u"timer off"_s;
        active = false;
    }
    bool isActive() const override { return active; }
    void advance(int ms)
    {
        if (active)
            remaining -= ms;
    }

    int interval = 3000;
    int remaining = 0;
    int starts = 0;
    bool active = false;

private:
    QStringList &m_events;
};

// Time passes only when asked to: the pauses of a selection cost nothing.
class StillTicks final : public TickSource {
public:
    quint32 now() override { return ticks; }
    void sleepFor(quint32 ms) override { ticks += ms; }
    quint32 ticks = 0;
};

class RecordingOutput final : public PortOutput {
public:
    void Out32(std::int32_t address, std::int32_t value) override
    {
        if (address == failAt)
            throw ioPortWriteError(u"/dev/parport9"_s, address, u"Input/output error"_s);
        writes << qMakePair(address, value);
    }
    QString device() const override { return u"/dev/parport9"_s; }
    QList<QPair<std::int32_t, std::int32_t>> writes;
    std::int32_t failAt = -1;
};

class SeenView final : public SilentView {
public:
    void log(const QString &line) override { lines << line; }
    void showLoopStep(std::int32_t loop) override { steps << loop; }
    void showSwitchCount(std::int32_t count) override { counts << count; }
    QStringList lines;
    QList<std::int32_t> steps;
    QList<std::int32_t> counts;
};

// The policy with hooks that do what the run does: a selection goes straight
// back to select(), Stop to runStopped(). What happens is written down in
// order.
struct PolicyRig {
    ScriptedSetup setup;
    SeenView view;
    StillTicks ticks;
    RecordingOutput output;
    ProgramDir dir;
    PtyPair loopPty;
    QStringList events;
    QStringList diagnostics;
    QList<LoopSelectionFailure> failures;
    bool inFlight = false;
    bool running = true;
    FakeSwitchTimer *timer = nullptr;
    std::unique_ptr<LoopPolicy> policy;

    PolicyRig()
    {
        dir.mapPorts({{2, loopPty.slavePath()}, {4, dir.path() + u"no-such-tty"_s}});
        auto countdown = std::make_unique<FakeSwitchTimer>(events);
        timer = countdown.get();
        LoopPolicy::Hooks hooks;
        hooks.exchangeInFlight = [this] { return inFlight; };
        hooks.selectNow = [this](std::int32_t n) {
            events << u"select %1"_s.arg(n);
            const LoopPolicy::Selection s = policy->select(n);
            if (s.failure)
                failures << *s.failure;
        };
        hooks.running = [this] { return running; };
        hooks.stop = [this] {
            events << u"stop"_s;
            running = false;
            policy->runStopped();
        };
        hooks.diagnostic = [this](const QString &line) { diagnostics << line; };
        policy = std::make_unique<LoopPolicy>(std::move(hooks), setup, view, ticks, output,
                                              std::make_unique<LoopSerialPort>(ComPortMap(dir.path())),
                                              std::move(countdown));
    }

    void useComPort(std::int32_t com)
    {
        setup.doLoop = true;
        setup.useComm = true;
        setup.lpt = com;
    }
    void useParallelPort()
    {
        setup.doLoop = true;
        setup.useComm = false;
        setup.lpt = 1;
    }
};

QByteArray frameFor(std::int32_t loop) { return QByteArray("\x02\x30\x03", 3).replace('0', char('0' + loop)); }

} // namespace

class TestLoopPolicy : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The countdown's end steps to the loop after the one in the setup, 8
    // wrapping to 1, shows it, and selects it; the selection enables the
    // countdown again.
    void stepsToTheNextLoop_data()
    {
        QTest::addColumn<int>("loop");
        QTest::addColumn<int>("next");
        QTest::newRow("1 -> 2") << 1 << 2;
        QTest::newRow("7 -> 8") << 7 << 8;
        QTest::newRow("8 wraps to 1") << 8 << 1;
        QTest::newRow("0 -> 1") << 0 << 1;
        QTest::newRow("past 8 wraps to 1") << 9 << 1;
    }
    void stepsToTheNextLoop()
    {
        QFETCH(int, loop);
        QFETCH(int, next);
        PolicyRig rig;
        rig.setup.autoLoop = true;
        rig.setup.loopNumber = loop;
        rig.timer->start();
        rig.events.clear();

        rig.policy->switchTimerFired();
        QCOMPARE(rig.view.steps, QList<std::int32_t>{next});
        QCOMPARE(rig.events, (QStringList{u"timer off"_s, u"select %1"_s.arg(next), u"timer on"_s}));
        QCOMPARE(rig.timer->remaining, rig.timer->interval);
        QVERIFY(rig.failures.isEmpty());
    }

    // A loop in the setup at the top of the range: the step raises, the
    // countdown stays off and nothing is selected.
    void stepPastTheLargestLoopRaises()
    {
        PolicyRig rig;
        rig.setup.autoLoop = true;
        rig.setup.loopNumber = std::numeric_limits<std::int32_t>::max();
        rig.timer->start();
        QVERIFY_THROWS_EXCEPTION(EIntOverflow, rig.policy->switchTimerFired());
        QVERIFY(!rig.timer->isActive());
        QVERIFY(rig.view.steps.isEmpty());
        QVERIFY(!rig.events.join(u'|').contains(u"select"_s));
    }

    // An enabled countdown keeps its time: a selection, or automatic
    // switching ticked on again, does not start it over. A change of the
    // display mode does, and so does switching turned off and on.
    void enabledCountdownKeepsItsTime_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("restarted");
        QTest::newRow("another selection") << u"select"_s << false;
        QTest::newRow("automatic switching ticked on again") << u"auto on"_s << false;
        QTest::newRow("step while running") << u"step"_s << true;
        QTest::newRow("display mode changed") << u"display"_s << true;
        QTest::newRow("automatic switching off and on") << u"auto off on"_s << true;
    }
    void enabledCountdownKeepsItsTime()
    {
        QFETCH(QString, action);
        QFETCH(bool, restarted);
        PolicyRig rig;
        rig.setup.autoLoop = true;
        QVERIFY(!rig.policy->select(3).failure);
        QVERIFY(rig.timer->isActive());
        QCOMPARE(rig.timer->starts, 1);
        rig.timer->advance(1000);

        if (action == u"select"_s) {
            rig.policy->selectLoop(5);
        } else if (action == u"auto on"_s) {
            rig.policy->autoSwitchChanged(true);
        } else if (action == u"step"_s) {
            rig.policy->switchTimerFired();
        } else if (action == u"display"_s) {
            rig.policy->restartSwitchTimer();
        } else {
            rig.setup.autoLoop = false;
            rig.policy->autoSwitchChanged(true);
            QVERIFY(!rig.timer->isActive());
            rig.setup.autoLoop = true;
            rig.policy->autoSwitchChanged(true);
        }
        QVERIFY(rig.timer->isActive());
        QCOMPARE(rig.timer->starts, restarted ? 2 : 1);
        QCOMPARE(rig.timer->remaining, restarted ? 3000 : 2000);
    }

    // Outside a run, ticking automatic switching on does not enable the
    // countdown; the next selection does.
    void automaticSwitchingWaitsForARun()
    {
        PolicyRig rig;
        rig.setup.autoLoop = true;
        rig.policy->autoSwitchChanged(false);
        QVERIFY(!rig.timer->isActive());
        rig.policy->selectLoop(2);
        QVERIFY(rig.timer->isActive());
    }

    // Selections asked for while an exchange waits (by the operator or the
    // countdown) run once it is over: each once, in the order asked.
    void selectionsDuringAWaitRunInOrderOnce()
    {
        PolicyRig rig;
        rig.setup.loopNumber = 6;
        rig.inFlight = true;
        rig.policy->selectLoop(3);
        rig.policy->switchTimerFired(); // steps to 7
        rig.policy->selectLoop(3);
        QCOMPARE(rig.view.steps, QList<std::int32_t>{7});
        QVERIFY(rig.events.isEmpty());

        // The exchange is still going: nothing runs yet.
        rig.policy->runQueued();
        QVERIFY(rig.events.isEmpty());

        rig.inFlight = false;
        rig.policy->runQueued();
        QCOMPARE(rig.events, (QStringList{u"select 3"_s, u"select 7"_s, u"select 3"_s}));
        rig.policy->runQueued();
        QCOMPARE(rig.events.size(), 3);
        // Outside a wait a selection runs at once.
        rig.policy->selectLoop(1);
        QCOMPARE(rig.events.constLast(), u"select 1"_s);
    }

    // A new run forgets what the last one asked for.
    void aNewRunForgetsTheQueue()
    {
        PolicyRig rig;
        rig.inFlight = true;
        rig.policy->selectLoop(4);
        rig.policy->forgetQueued();
        rig.inFlight = false;
        rig.policy->runQueued();
        QVERIFY(rig.events.isEmpty());
    }

    // Stop during a wait turns the countdown off at once; the switches asked
    // for before it still run, and the countdown their ends enabled goes off
    // after them. Without automatic switching Stop leaves the countdown be.
    void stopDuringAWaitRunsTheSwitchesThenTheCountdownGoesOff_data()
    {
        QTest::addColumn<bool>("autoLoop");
        QTest::addColumn<QStringList>("afterWait");
        QTest::newRow("automatic switching")
            << true << QStringList{u"select 4"_s, u"timer on"_s, u"select 6"_s, u"timer off"_s};
        QTest::newRow("switching by hand") << false << QStringList{u"select 4"_s, u"select 6"_s};
    }
    void stopDuringAWaitRunsTheSwitchesThenTheCountdownGoesOff()
    {
        QFETCH(bool, autoLoop);
        QFETCH(QStringList, afterWait);
        PolicyRig rig;
        rig.setup.autoLoop = autoLoop;
        QVERIFY(!rig.policy->select(1).failure);
        QCOMPARE(rig.timer->isActive(), autoLoop);
        rig.events.clear();

        rig.inFlight = true;
        rig.policy->selectLoop(4);
        rig.policy->selectLoop(6);
        rig.policy->runStopped();
        QCOMPARE(rig.events, autoLoop ? QStringList{u"timer off"_s} : QStringList{});
        rig.events.clear();

        rig.inFlight = false;
        rig.policy->runQueued();
        QCOMPARE(rig.events, afterWait);
        QVERIFY(!rig.timer->isActive());
    }

    // Stop with nothing queued: the countdown off and nothing left behind
    // to turn it off again later.
    void stopWithNothingQueued()
    {
        PolicyRig rig;
        rig.setup.autoLoop = true;
        QVERIFY(!rig.policy->select(1).failure);
        rig.policy->runStopped();
        QVERIFY(!rig.timer->isActive());
        rig.policy->selectLoop(2);
        rig.policy->runQueued();
        QVERIFY(rig.timer->isActive());
    }

    // A Stop that waits for the exchange keeps its place among the
    // selections; once the run is over a second one has nothing to stop.
    void stopAfterExchangeKeepsItsPlace()
    {
        PolicyRig rig;
        rig.inFlight = true;
        rig.policy->selectLoop(2);
        rig.policy->stopAfterExchange();
        rig.policy->selectLoop(5);
        rig.policy->stopAfterExchange();
        QVERIFY(rig.events.isEmpty());
        rig.inFlight = false;
        rig.policy->runQueued();
        QCOMPARE(rig.events, (QStringList{u"select 2"_s, u"stop"_s, u"select 5"_s}));

        // Outside a wait it stops at once.
        rig.running = true;
        rig.policy->stopAfterExchange();
        QCOMPARE(rig.events.constLast(), u"stop"_s);
    }

    // Once the program ends nothing queued runs and the countdown is off.
    void nothingRunsAfterTheEnd()
    {
        PolicyRig rig;
        rig.setup.autoLoop = true;
        QVERIFY(!rig.policy->select(1).failure);
        rig.inFlight = true;
        rig.policy->selectLoop(3);
        rig.policy->end();
        rig.inFlight = false;
        rig.policy->runQueued();
        QVERIFY(!rig.events.contains(u"select 3"_s));
        QVERIFY(!rig.timer->isActive());
    }

    // The loop COM port belongs to the COM way for the policy's life: every
    // selection sends its frame on it and closes it, each frame is counted,
    // and the selection names the port.
    void loopPortServesEverySelectionOfItsWay()
    {
        PolicyRig rig;
        QVERIFY(rig.loopPty.isValid());
        rig.useComPort(2);
        rig.policy->setLoopWait(120);
        LoopSerialPort *port = &rig.policy->loopPort();
        for (const std::int32_t loop : {3, 5}) {
            const quint32 before = rig.ticks.ticks;
            const LoopPolicy::Selection s = rig.policy->select(loop);
            QVERIFY(!s.failure);
            QVERIFY(s.switched);
            QCOMPARE(rig.loopPty.read(3), frameFor(loop));
            QVERIFY(!port->Open());
            // The frame's wait and the pause after every selection.
            QVERIFY(rig.ticks.ticks - before >= 120u + 200u);
        }
        QCOMPARE(&rig.policy->loopPort(), port);
        QCOMPARE(rig.policy->switchCount(), 2);
        QCOMPARE(rig.view.counts, (QList<std::int32_t>{1, 2}));
        QCOMPARE(rig.policy->selectionRole(), u"loop port"_s);
        QCOMPARE(rig.policy->selectionDevice(), u"COM2 "_s + rig.loopPty.slavePath());
    }

    // A failed switch leaves the loop port open. The next selection the same
    // way uses it and closes it; another way closes it when it takes over,
    // and the COM way opens it again when it is back.
    void loopPortLeftOpenIsClosedWhenAnotherWayTakesOver_data()
    {
        QTest::addColumn<QString>("nextWay");
        QTest::addColumn<QString>("role");
        QTest::newRow("loop COM port again") << u"com"_s << u"loop port"_s;
        QTest::newRow("parallel port") << u"parallel"_s << u"port output"_s;
        QTest::newRow("no switching") << u"none"_s << QString();
    }
    void loopPortLeftOpenIsClosedWhenAnotherWayTakesOver()
    {
        QFETCH(QString, nextWay);
        QFETCH(QString, role);
        PolicyRig rig;
        QVERIFY(rig.loopPty.isValid());
        rig.useComPort(2);
        // "-3" makes a frame the port refuses after its opening.
        QVERIFY(rig.policy->select(-3).failure);
        QVERIFY(rig.policy->loopPort().Open());

        if (nextWay == u"parallel"_s)
            rig.useParallelPort();
        else if (nextWay == u"none"_s)
            rig.setup.doLoop = false;
        const LoopPolicy::Selection s = rig.policy->select(4);
        QVERIFY(!s.failure);
        QCOMPARE(s.switched, nextWay != u"none"_s);
        QVERIFY(!rig.policy->loopPort().Open());
        QCOMPARE(rig.policy->selectionRole(), role);
        QCOMPARE(rig.output.writes.isEmpty(), nextWay != u"parallel"_s);
        if (nextWay == u"com"_s)
            QCOMPARE(rig.loopPty.read(3), frameFor(4));

        // Back on the loop COM port: opened for the frame, closed after it.
        rig.useComPort(2);
        QVERIFY(!rig.policy->select(6).failure);
        QCOMPARE(rig.loopPty.read(3), frameFor(6));
        QVERIFY(!rig.policy->loopPort().Open());
    }

    // What the loop port notes, and the loss of its device, go to the
    // diagnostic line; a lost device leaves the port closed for the next
    // switch to open again.
    void loopPortTroubleGoesToTheDiagnosticLine()
    {
        PolicyRig rig;
        rig.useComPort(2);
        QVERIFY(rig.policy->select(-3).failure);
        QVERIFY(rig.policy->loopPort().Open());
        Q_EMIT rig.policy->loopPort().diagnostic(u"COM2: slow adapter"_s);
        QSignalSpy lost(&rig.policy->loopPort(), &LoopSerialPort::deviceLost);
        rig.loopPty.closeMaster();
        QVERIFY(lost.wait(10000));
        QVERIFY(!rig.policy->loopPort().Open());
        QCOMPARE(rig.diagnostics.size(), 2);
        QCOMPARE(rig.diagnostics.constFirst(), u"COM2: slow adapter"_s);
        QVERIFY2(rig.diagnostics.constLast().startsWith(u"loop port lost: COM2 ("_s),
                 qPrintable(rig.diagnostics.constLast()));
    }

    // A selection that fails is reported once, with the loop, the device
    // and the system's reason; it does not enable the countdown and counts
    // no frame. With switching then off in the setup, the next selection
    // goes through without a port.
    void failedSelectionIsReportedOnce_data()
    {
        QTest::addColumn<bool>("com");
        QTest::addColumn<int>("lpt");
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("failAt");
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("reason");
        QTest::newRow("parallel port write fails")
            << false << 1 << QString() << 0x378 << u"/dev/parport9"_s << u"Cannot write I/O port 888"_s;
        QTest::newRow("address outside the I/O ports")
            << false << 1 << u"FFFE"_s << -1 << u"/dev/parport9"_s << u"I/O port address 65536"_s;
        QTest::newRow("loop COM port without a device")
            << true << 4 << QString() << -1 << u"COM4"_s << u"Cannot open COM4"_s;
    }
    void failedSelectionIsReportedOnce()
    {
        QFETCH(bool, com);
        QFETCH(int, lpt);
        QFETCH(QString, address);
        QFETCH(int, failAt);
        QFETCH(QString, device);
        QFETCH(QString, reason);
        PolicyRig rig;
        rig.setup.autoLoop = true;
        rig.setup.doLoop = true;
        rig.setup.useComm = com;
        rig.setup.lpt = lpt;
        rig.setup.address = address;
        rig.output.failAt = failAt;

        rig.policy->selectLoop(5);
        QCOMPARE(rig.failures.size(), 1);
        const LoopSelectionFailure &failure = rig.failures.constFirst();
        QCOMPARE(failure.loop, 5);
        QVERIFY2(failure.device.startsWith(device), qPrintable(failure.device));
        QVERIFY2(failure.reason.contains(reason), qPrintable(failure.reason));
        QCOMPARE(failure.lptPort, QString::number(lpt));
        QVERIFY(!rig.timer->isActive());
        QCOMPARE(rig.policy->switchCount(), 0);
        QVERIFY(!rig.policy->loopPort().Open());

        rig.setup.doLoop = false;
        rig.policy->selectLoop(5);
        QCOMPARE(rig.failures.size(), 1);
        QCOMPARE(rig.view.lines.constLast(), u"*** LPT/COM Not Active - Loop Not Set ***"_s);
        QVERIFY(rig.timer->isActive());
        QVERIFY(rig.policy->selectionRole().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestLoopPolicy)
#include "tst_looppolicy.moc"
