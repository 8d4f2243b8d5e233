// What the operator (or the automatic step) asks for while an exchange waits
// for its echo waits in turn: the exchange ends on the loop it began on, then
// the switches run, in order, each once; Stop gives the exchange up unjudged,
// and the run's end is told only after it.

#include "formfixture.h"

#include "app/clickarea.h"
#include "app/widgets/leddisplay.h"
#include "stats/runrecorder.h"

#include <QSignalSpy>
#include <QTest>

namespace {
constexpr int kWaitMs = 20000;
}

class TestSwitchDuringWait : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void askedDuringTheWait_data()
    {
        QTest::addColumn<QString>("ask");
        QTest::addColumn<QStringList>("after"); // what follows the trigger, in order
        QTest::newRow("automatic step") << u"step"_qs
                                        << QStringList{u"exchange 1 judged"_qs, u"loop 1 ended"_qs, u"select 2"_qs};
        // Typing "12": two switches, to 1 after the first key, then to 12.
        QTest::newRow("typed 12") << u"12"_qs
                                  << QStringList{u"exchange 1 judged"_qs, u"loop 1 ended"_qs, u"select 1"_qs,
                                                 u"loop 1 ended"_qs, u"select 12"_qs};
        QTest::newRow("Stop") << u"stop"_qs
                              << QStringList{u"exchange 1 abandoned"_qs, u"loop 1 ended"_qs, u"run ended"_qs};
        // Asked for before Stop, in the same wait: the switch still runs,
        // after the run's end, and the timer stays off as Stop left it.
        QTest::newRow("automatic step, then Stop")
            << u"step stop"_qs
            << QStringList{u"exchange 1 abandoned"_qs, u"loop 1 ended"_qs, u"run ended"_qs, u"select 2"_qs};
        QTest::newRow("typed 5, then Stop")
            << u"5 stop"_qs
            << QStringList{u"exchange 1 abandoned"_qs, u"loop 1 ended"_qs, u"run ended"_qs, u"select 5"_qs};
    }

    void askedDuringTheWait()
    {
        QFETCH(QString, ask);
        QFETCH(QStringList, after);
        FormFixture f;
        TTestForm &w = *f.form;
        RunEngine &engine = w.engine();
        w.Str->setChecked(false);
        w.btnStart->click(); // parallel port through the I/O-port file, loop 1
        QVERIFY(f.waitForPasses(3));

        QStringList events;
        bool asked = false;
        connect(&engine, &RunEngine::exchangeFinished, this, [&](const ExchangeRecord &r) {
            if (asked)
                events << u"exchange %1 %2"_qs.arg(r.loop).arg(r.outcome == ExchangeOutcome::Abandoned ? u"abandoned"_qs
                                                                                                       : u"judged"_qs);
        });
        connect(&engine, &RunEngine::loopSelected, this, [&](std::int32_t loop, bool) {
            if (asked)
                events << u"select %1"_qs.arg(loop);
        });
        connect(&engine, &RunEngine::loopEnded, this, [&](std::int32_t loop, bool) {
            if (asked)
                events << u"loop %1 ended"_qs.arg(loop);
        });
        connect(&engine, &RunEngine::runEnded, this, [&](RunEnd) {
            if (asked)
                events << u"run ended"_qs;
        });
        std::int32_t passesAtAsk = 0, errorsAtAsk = 0;
        bool inFlightAtAsk = false;
        // The echo of the next byte comes only after the request, made while
        // the engine waits for it.
        f.peer.setRule([&](const QByteArray &received) {
            if (asked)
                return received;
            asked = true;
            passesAtAsk = engine.snapshot().passes;
            errorsAtAsk = engine.snapshot().errors;
            const QStringList steps = ask.split(u' ');
            if (steps.first() == u"step"_qs) {
                w.chkAutoS->setChecked(true);
                RunEngineProbe::tmr2Timer(engine); // the automatic switch's timer event
            } else if (steps.first() != u"stop"_qs) {
                QLineEdit *text = w.cmbLOOP->lineEdit();
                text->selectAll();
                QTest::keyClicks(text, steps.first());
            }
            if (steps.last() == u"stop"_qs)
                QTest::mouseClick(w.btnStop, Qt::LeftButton);
            inFlightAtAsk = RunEngineProbe::exchangeInFlight(engine);
            return received;
        });
        QVERIFY(waitUntil([&] { return events.size() >= after.size(); }, kWaitMs));
        QVERIFY(inFlightAtAsk);
        if (ask.endsWith(u"stop"_qs)) {
            // Neither pass nor error: the counters stand where they stood.
            QCOMPARE(engine.snapshot().passes, passesAtAsk);
            QCOMPARE(engine.snapshot().errors, errorsAtAsk);
            if (ask != u"stop"_qs) {
                // The loop the box shows is the one the unit was told.
                const QString loop = w.cmbLOOP->currentText();
                QCOMPARE(after.last(), u"select "_qs + loop);
                const QStringList log = f.logLines();
                QCOMPARE(log.mid(log.size() - 2),
                         (QStringList{u"Setting Loop Port to "_qs + loop, u"Loop Port Set to "_qs + loop}));
                // Stop turns automatic switching off; the timer the display
                // mode switch started runs on while the box is unticked.
                QCOMPARE(RunEngineProbe::tmr2(engine)->isActive(), !w.chkAutoS->isChecked());
            }
        } else {
            QVERIFY(waitUntil([&] { return engine.snapshot().passes > passesAtAsk + 1; }, kWaitMs));
            QCOMPARE(engine.snapshot().errors, 0);
            w.btnStop->click();
        }
        QCOMPARE(events.mid(0, after.size()), after);
    }

    // A switch asked for during the wait runs once the idle step has shown
    // the exchange: the counters already count it, and with the pump panel
    // shown the sweep's lines come before the switch's.
    void switchFollowsTheCountersAndTheSweep_data()
    {
        QTest::addColumn<bool>("pumpPoll");
        QTest::newRow("single characters") << false;
        QTest::newRow("pump poll sweeping after every poll") << true;
    }
    void switchFollowsTheCountersAndTheSweep()
    {
        QFETCH(bool, pumpPoll);
        FormFixture f;
        TTestForm &w = *f.form;
        RunEngine &engine = w.engine();
        w.Str->setChecked(pumpPoll);
        const auto answer = [pumpPoll](const QByteArray &request) {
            return pumpPoll ? QByteArray("\x08\x68", 2) : request;
        };
        if (pumpPoll) {
            QTest::mouseDClick(w.img1, Qt::LeftButton);
            w.edtLoop->setText(u"1"_qs);
        }
        f.peer.setRule(answer);
        QTest::mouseClick(w.btnStart, Qt::LeftButton); // parallel port through the I/O-port file, loop 1
        const auto exchanges = [&] {
            return pumpPoll ? int(f.logLines().count(u"Idle"_qs)) : engine.snapshot().passes;
        };
        QVERIFY(waitUntil([&] { return exchanges() >= 2; }, kWaitMs));

        QStringList logAtSwitch;
        QString passesShown, errorsShown, passes, errors;
        connect(&engine, &RunEngine::loopSelected, this, [&](std::int32_t loop, bool) {
            if (loop != 2)
                return;
            logAtSwitch = f.logLines();
            passesShown = w.ledDisp2->caption();
            errorsShown = w.ledDisp1->caption();
            passes = QString::number(engine.snapshot().passes);
            errors = QString::number(engine.snapshot().errors);
        });
        bool asked = false;
        f.peer.setRule([&](const QByteArray &request) {
            if (!asked) {
                asked = true;
                QLineEdit *text = w.cmbLOOP->lineEdit();
                text->selectAll();
                QTest::keyClicks(text, u"2"_qs);
            }
            return answer(request);
        });
        QVERIFY(waitUntil([&] { return !logAtSwitch.isEmpty(); }, kWaitMs));
        QTest::mouseClick(w.btnStop, Qt::LeftButton);
        QVERIFY2(f.ui.errors.isEmpty(), qPrintable(f.ui.errors.join(u'\n')));
        QCOMPARE(passesShown, passes);
        QCOMPARE(errorsShown, errors);
        const QStringList switchLines{u"Setting Loop Port to 2"_qs, u"Loop Port Set to 2"_qs};
        QCOMPARE(logAtSwitch.mid(logAtSwitch.size() - 2), switchLines);
        if (pumpPoll) {
            const QString beforeSwitch = logAtSwitch.at(logAtSwitch.size() - 3);
            QVERIFY2(beforeSwitch.startsWith(u"Baud Set To "_qs), qPrintable(beforeSwitch));
        }
    }

    // The loop's figures at its end are final: the exchange in flight at the
    // switch is on them, and every later one is on the next loop.
    void loopEndCarriesItsLastExchange()
    {
        FormFixture f;
        TTestForm &w = *f.form;
        RunEngine &engine = w.engine();
        w.Str->setChecked(false);
        w.btnStart->click();
        QVERIFY(f.waitForPasses(2));
        std::int64_t atEnd = -1;
        connect(&engine, &RunEngine::loopEnded, this, [&](std::int32_t loop, bool switched) {
            if (loop == 1)
                atEnd = w.runRecorder().statistics().row(LoopKey::of(1, switched)).exchanges;
        });
        bool asked = false;
        f.peer.setRule([&](const QByteArray &received) {
            if (!asked) {
                asked = true;
                w.cmbLOOP->lineEdit()->selectAll();
                QTest::keyClicks(w.cmbLOOP->lineEdit(), u"2"_qs);
            }
            return received;
        });
        QVERIFY(waitUntil([&] { return atEnd >= 0; }, kWaitMs));
        QVERIFY(f.waitForPasses(engine.snapshot().passes + 3));
        w.btnStop->click();
        const LoopStatistics &s = w.runRecorder().statistics();
        QCOMPARE(s.row(LoopKey::of(1, true)).exchanges, atEnd);
        QCOMPARE(s.row(LoopKey::of(1, true)).errors, 0);
        QCOMPARE(s.row(LoopKey::of(2, true)).errors, 0);
        QVERIFY(s.row(LoopKey::of(2, true)).exchanges >= 3);
    }
};

QTEST_MAIN(TestSwitchDuringWait)
#include "tst_switchduringwait.moc"
