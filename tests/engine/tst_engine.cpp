// The engine's rules with no window: every exchange gives one record with its
// outcome, the run state follows Start, Stop and Close, a wait given up by Stop
// counts nothing, and fixed pauses come from the injected tick source.

#include "enginefixture.h"
#include "support/runengineprobe.h"
#include "support/waituntil.h"

#include <QSerialPort>
#include <QTest>
#include <QTimer>

Q_DECLARE_METATYPE(ExchangeOutcome)

namespace {
QByteArray stringBlock()
{
    QByteArray block;
    for (int code = 51; code <= 127; ++code)
        block += char(code);
    // Codes 128 to 150 through the single-byte code page: what the tool sends.
    return block;
}
} // namespace

class TestEngine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstExchangeRecord_data()
    {
        QTest::addColumn<bool>("stringMode");
        QTest::addColumn<int>("answer"); // 0 echo, 1 wrong byte, 2 silent, 3 zero byte at 60
        QTest::addColumn<ExchangeOutcome>("outcome");
        QTest::addColumn<int>("passes");
        QTest::addColumn<int>("errors");
        QTest::newRow("character echoed") << false << 0 << ExchangeOutcome::Pass << 1 << 0;
        QTest::newRow("character changed") << false << 1 << ExchangeOutcome::Mismatch << 0 << 1;
        QTest::newRow("character lost") << false << 2 << ExchangeOutcome::TimeOut << 0 << 1;
        QTest::newRow("string echoed") << true << 0 << ExchangeOutcome::Pass << 1 << 0;
        QTest::newRow("string changed") << true << 1 << ExchangeOutcome::Mismatch << 0 << 1;
        QTest::newRow("string cut by a zero") << true << 3 << ExchangeOutcome::ShortReply << 0 << 1;
        QTest::newRow("string lost") << true << 2 << ExchangeOutcome::TimeOut << 0 << 1;
    }
    void firstExchangeRecord()
    {
        QFETCH(bool, stringMode);
        QFETCH(int, answer);
        QFETCH(ExchangeOutcome, outcome);
        QFETCH(int, passes);
        QFETCH(int, errors);
        EngineFixture f;
        f.setup.string = stringMode;
        f.setup.loopNumber = 6;
        f.peer.setRule([answer](const QByteArray &in) {
            QByteArray out = in;
            if (answer == 1)
                out[out.size() - 1] = char(out.back() ^ 0x20);
            if (answer == 2)
                return QByteArray();
            if (answer == 3)
                out[59] = '\0';
            return out;
        });
        f.engine->start();
        QVERIFY(waitUntil([&] { return !f.records.empty(); }, 20000));
        f.engine->stop();

        const ExchangeRecord &r = f.records.front();
        QCOMPARE(r.outcome, outcome);
        QCOMPARE(r.mode, stringMode ? ExchangeMode::String : ExchangeMode::SingleCharacter);
        QCOMPARE(r.loop, 6);
        QVERIFY(!r.switched); // "Use Port Loop Switching" is off
        QCOMPARE(r.bytesSent, stringMode ? 100 : 1);
        QCOMPARE(r.sent.left(stringMode ? 77 : 1), stringMode ? stringBlock() : QByteArray("A"));
        QCOMPARE(r.repliedAtNs.has_value(), answer != 2);
        if (r.repliedAtNs)
            QVERIFY(*r.repliedAtNs >= r.sentAtNs);
        QVERIFY(r.finishedAtNs >= r.sentAtNs);
        // Later exchanges may have run before Stop: the counters hold at least
        // the first one's verdict, and every counted exchange has its record.
        QVERIFY(f.engine->snapshot().passes >= passes);
        QVERIFY(f.engine->snapshot().errors >= errors);
        qsizetype counted = 0;
        for (const ExchangeRecord &each : f.records)
            counted += each.outcome != ExchangeOutcome::Abandoned && each.outcome != ExchangeOutcome::NotSent;
        QCOMPARE(qsizetype(f.engine->snapshot().passes) + f.engine->snapshot().errors, counted);
    }

    void stopInsideTheWaitCountsNothing()
    {
        EngineFixture f;
        // The far end stays silent and the operator stops while the exchange
        // waits: the wait is given up, and its trigger never counts a time-out.
        f.peer.setRule([&f](const QByteArray &) {
            QTimer::singleShot(0, f.engine.get(), [&f] { f.engine->stop(); });
            return QByteArray();
        });
        f.engine->start();
        QVERIFY(waitUntil([&] { return !f.records.empty(); }, 20000));
        QCOMPARE(f.records.front().outcome, ExchangeOutcome::Abandoned);
        QVERIFY(!waitUntil([&] { return f.engine->snapshot().errors > 0; }, 700));
        QCOMPARE(f.engine->snapshot().passes, 0);
        QCOMPARE(f.records.size(), size_t(1));
    }

    // A test port that will not open is told as its kind and device; the
    // engine ends no program and shows nothing: that is the front end's call.
    void openFailureIsTyped_data()
    {
        QTest::addColumn<bool>("held");
        QTest::addColumn<int>("kind");
        QTest::newRow("missing") << false << int(OpenFailureKind::Missing);
        QTest::newRow("in use by another program") << true << int(OpenFailureKind::InUse);
    }
    void openFailureIsTyped()
    {
        QFETCH(bool, held);
        QFETCH(int, kind);
        EngineFixture f;
        QSerialPort holder(f.testPty.slavePath());
        QString device = f.testPty.slavePath();
        if (held) {
            QVERIFY2(holder.open(QIODevice::ReadWrite), qPrintable(holder.errorString()));
        } else {
            device = f.dir.filePath(QStringLiteral("gone"));
            f.dir.mapPorts({{1, device}});
        }
        std::vector<TestPortOpenFailure> failures;
        QObject::connect(f.engine.get(), &RunEngine::testPortOpenFailed,
                         [&](const TestPortOpenFailure &failure) { failures.push_back(failure); });
        f.engine->guarded([&f] { f.engine->start(); });
        QCOMPARE(failures.size(), size_t(1));
        QCOMPARE(int(failures.front().kind), kind);
        QCOMPARE(failures.front().device, device);
        QCOMPARE(failures.front().comNumber, QStringLiteral("1"));
        // A port another program holds names the holder (here this process,
        // whose lock the serial library left), not only Qt's lock refusal.
        if (held)
            QVERIFY2(failures.front().reason.contains(
                         QStringLiteral("held by process %1").arg(QCoreApplication::applicationPid())),
                     qPrintable(failures.front().reason));
        QVERIFY(f.engine->snapshot().state != RunState::Running);
        QCOMPARE(f.ui.endedWith, std::optional<int>());
        QVERIFY(f.ui.messages.isEmpty());
    }

    // A failed loop selection is told typed, with the device it was to use.
    void loopSelectionFailureIsTyped()
    {
        EngineFixture f;
        f.setup.doLoop = true;
        f.setup.address = QStringLiteral("0x3040"); // no hexadecimal digits only: refused
        std::vector<LoopSelectionFailure> failures;
        QObject::connect(f.engine.get(), &RunEngine::loopSelectionFailed,
                         [&](const LoopSelectionFailure &failure) { failures.push_back(failure); });
        f.engine->start();
        QCOMPARE(failures.size(), size_t(1));
        QCOMPARE(failures.front().loop, 1);
        QCOMPARE(f.ui.messages.size(), 1); // the operator's box, shown as before
        QVERIFY(!f.setup.doLoop);
        f.engine->stop();
    }

    // The run writes nothing into the setup: what it changes there it
    // reports, and the setup (here a plain one) answers it from then on.
    void restoredSetupIsReportedAndSwitchesTheDisplay()
    {
        EngineFixture f;
        f.setup.string = true;
        f.dir.writeFile(QStringLiteral("Vodrik2.INI"),
                        f.dir.readFile(QStringLiteral("Vodrik2.INI")) +
                            "\n[MAIN]\nBaud=1200\nComP=1\nLPort=2\nLoop=5\nSendString=N\nAutoLoop=y\n");
        f.engine->restoreSavedSetup();
        QCOMPARE(f.setup.baudRate, 1200);
        QCOMPARE(f.setup.lpt, 2);
        QCOMPARE(f.setup.loopNumber, 5);
        QVERIFY(!f.setup.autoLoop); // only exactly "Y" ticks it
        QVERIFY(f.setup.doLoop); // missing: its default
        QVERIFY(!f.setup.string);
        // The changed mode switched the display once, as a click would.
        QCOMPARE(f.view.displayModes, std::vector<bool>{false});

        // Restored again, nothing changes mode: the display stays.
        f.engine->restoreSavedSetup();
        QCOMPARE(f.view.displayModes.size(), size_t(1));
    }

    void sweepAndLoopStepAreReported()
    {
        EngineFixture f;
        f.setup.string = true;
        f.setup.pumpPanel = true;
        f.setup.sweepRounds = 1;
        f.setup.increase = true;
        f.setup.baudRate = f.setup.pumpRate = 5787;
        f.peer.setRule([](const QByteArray &in) {
            return in == QByteArray("\x08", 1) ? QByteArray("\x08\x68", 2) : QByteArray();
        });
        f.engine->start();
        QVERIFY(waitUntil([&] { return f.view.sweepBauds.size() >= 2; }, 20000));
        f.engine->stop();
        QCOMPARE(f.view.sweepBauds.at(0), 5795);
        QCOMPARE(f.view.sweepBauds.at(1), 5803);
        // The port was set up at the rate reported, as the setup now holds it.
        QVERIFY(f.view.lines.contains(QStringLiteral("Baud Set To 5795")));
        QVERIFY(f.view.lines.contains(QStringLiteral("Baud Set To 5803")));
        QCOMPARE(f.engine->snapshot().sweepBaud, f.view.sweepBauds.back());

        // The automatic step: the next loop, reported, then selected.
        f.setup.loopNumber = 8;
        RunEngineProbe::tmr2Timer(*f.engine);
        QCOMPARE(f.setup.loopNumber, 1);
        QCOMPARE(f.engine->snapshot().loop, 1);
    }

    void runStateAndPauses()
    {
        EngineFixture f;
        QCOMPARE(f.engine->snapshot().state, RunState::Ready);
        f.engine->start();
        QCOMPARE(f.engine->snapshot().state, RunState::Running);
        // The loop selection's fixed pause passed on the injected ticks.
        QCOMPARE(f.sleptMs, std::int64_t(200));
        QVERIFY(f.view.lines.contains(QStringLiteral("*** LPT/COM Not Active - Loop Not Set ***")));
        QVERIFY(f.engine->snapshot().loopSet);
        f.engine->stop();
        QCOMPARE(f.engine->snapshot().state, RunState::Stopped);
        f.engine->start();
        f.engine->close();
        QCOMPARE(f.engine->snapshot().state, RunState::Ended);
        QCOMPARE(f.ui.endedWith, std::optional<int>(0));
        const std::vector<RunState> expected{RunState::Running, RunState::Stopped, RunState::Running, RunState::Ended};
        QCOMPARE(f.view.states, expected);
    }
};

QTEST_GUILESS_MAIN(TestEngine)
#include "tst_engine.moc"
