// Pump poll through the window: the hidden panel, the request and its decode,
// the timed send, the baud sweep and "Test", on the real port layer over a
// pseudo-terminal whose far end plays the pump.

#include "../run/formfixture.h"
#include "support/runengineprobe.h"

#include "app/clickarea.h"
#include "ports/testserialport.h"
#include "run/protocol.h"
#include "run/pumpstate.h"
#include "run/timedsendbound.h"

#include <QElapsedTimer>
#include <QFrame>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {
const QByteArray kPump8("\x08", 1);

// Pump 8 answers its poll with {8, status}; anything else gets no answer.
EchoPeer::Rule pump8Answers(char status)
{
    return [status](const QByteArray &request) {
        return request == kPump8 ? QByteArray{"\x08", 1} + status : QByteArray();
    };
}

void showPanel(FormFixture &f)
{
    if (f.form->pnlGTest->isHidden())
        QTest::mouseDClick(f.form->img1, Qt::LeftButton);
}

// Pump polls from Start or "Test": no loop switching, the panel shown, the
// test port at `baud`.
void pollsFromTheWindow(FormFixture &f, const QString &baud)
{
    f.form->chkUseLpt->setChecked(false);
    f.form->Str->setChecked(true);
    showPanel(f);
    f.form->cmbBAUD->setEditText(baud);
}

// CommsSet as a handler runs it: what it raises ends up in the recorded errors.
bool commsSet(FormFixture &f)
{
    f.form->guarded([&f] { RunEngineProbe::CommsSet(f.form->engine()); });
    return f.ui.errors.isEmpty();
}

// Port open, loop counted as set and the panel shown, as after Start, without
// the idle cycle: the test drives DataRequest itself.
bool preparePoll(FormFixture &f, bool stringMode)
{
    showPanel(f);
    f.form->Str->setChecked(stringMode);
    RunEngineProbe::setLoopSet(f.form->engine(), true);
    RunEngineProbe::setRunning(f.form->engine(), true);
    return commsSet(f);
}

// The log from the line `first` on (its last occurrence).
QStringList logFrom(const FormFixture &f, const QString &first)
{
    const QStringList lines = f.logLines();
    return lines.mid(lines.lastIndexOf(first));
}
} // namespace

class TestPump : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void requestByte_data()
    {
        QTest::addColumn<int>("pump");
        QTest::addColumn<QByteArray>("onTheWire");
        QTest::newRow("pump 8") << 8 << kPump8;
        QTest::newRow("pump 0") << 0 << QByteArray(1, '\0');
        QTest::newRow("255, the code page's last") << 255 << QByteArray(1, '\xFF');
        // No byte in the code page: "?", as any such character.
        QTest::newRow("256 has no byte") << 256 << QByteArray("?");
        QTest::newRow("300 has no byte") << 300 << QByteArray("?");
        QTest::newRow("negative is no character") << -1 << QByteArray("?");
        QTest::newRow("65536 + 8 is not pump 8") << 65544 << QByteArray("?");
        QTest::newRow("-65536 + 8 is not pump 8") << -65528 << QByteArray("?");
    }
    void requestByte()
    {
        QFETCH(int, pump);
        QTEST(pumpRequestByte(pump), "onTheWire");
    }

    // "Pump No :" typed beyond the code page: the poll goes on, sending "?",
    // and the reply decodes against the number as typed.
    void pumpNumberBeyondTheCodePageIsPolled()
    {
        FormFixture f;
        TTestForm &w = *f.form;
        pollsFromTheWindow(f, QStringLiteral("5787"));
        w.edtLoop->setText(QStringLiteral("100")); // no sweep in this test
        w.edtPmp->setFocus();
        w.edtPmp->selectAll();
        QTest::keyClicks(w.edtPmp, QStringLiteral("300"));
        QCOMPARE(w.edtPmp->text(), QStringLiteral("300"));
        QByteArray requests;
        f.peer.setRule([&requests](const QByteArray &request) {
            requests += request;
            return QByteArray("?\x68", 2);
        });
        QTest::mouseClick(w.btnStart, Qt::LeftButton);
        QVERIFY(waitUntil([&] { return requests.size() >= 3 || !f.ui.errors.isEmpty(); }, 20000));
        QTest::mouseClick(w.btnStop, Qt::LeftButton);
        QVERIFY2(f.ui.errors.isEmpty(), qPrintable(f.ui.errors.join(u'\n')));
        QCOMPARE(requests.left(3), QByteArray("???"));
        QCOMPARE(
            logFrom(f, QStringLiteral("Sending Request > 300")).mid(0, 5),
            (QStringList{QStringLiteral("Sending Request > 300"), QStringLiteral("Port Send"),
                         QStringLiteral("Data Received > ?h"), QStringLiteral("?h"), QStringLiteral("---NAK---")}));
    }

    void timedSendBound_data()
    {
        QTest::addColumn<int>("delay");
        QTest::addColumn<qint64>("boundMs");
        QTest::newRow("pump poll, 20 ticks") << 20 << qint64(1176);
        QTest::newRow("single character, 5 ticks") << 5 << qint64(336);
        QTest::newRow("short spans take 150") << 1 << qint64(150);
        QTest::newRow("just above 150") << 2 << qint64(168);
    }
    void timedSendBound()
    {
        QFETCH(int, delay);
        QTEST(qint64(timedSendBoundMs(delay)), "boundMs");
    }

    void elapsedTicksSurviveTheWrap()
    {
        QCOMPARE(ticksElapsed(0xFFFFFF00u, 0x10u), 0x110u);
        QCOMPARE(ticksElapsed(100u, 1276u), 1176u);
    }

    void panelStandsAt183_162OnEveryShow()
    {
        FormFixture f;
        TTestForm &w = *f.form;
        w.show();
        QVERIFY(w.pnlGTest->isHidden());
        for (int round = 1; round <= 2; ++round) {
            QTest::mouseDClick(w.img1, Qt::LeftButton);
            QVERIFY(!w.pnlGTest->isHidden());
            QCOMPARE(w.pnlGTest->pos(), QPoint(183, 162));
            // It lies over the panels it overlaps.
            QWidget *top = w.childAt(w.pnlGTest->geometry().bottomRight() - QPoint(3, 3));
            QVERIFY(top == w.pnlGTest || w.pnlGTest->isAncestorOf(top));
            QTest::mouseDClick(w.img1, Qt::LeftButton);
            QVERIFY(w.pnlGTest->isHidden());
            w.pnlGTest->move(10, 10);
        }
    }

    void parityFollowsThePanelAtCommsSet_data()
    {
        QTest::addColumn<bool>("shown");
        QTest::addColumn<TParity>("parity");
        QTest::newRow("panel shown") << true << TParity::pEven;
        QTest::newRow("panel hidden") << false << TParity::pNone;
    }
    void parityFollowsThePanelAtCommsSet()
    {
        QFETCH(bool, shown);
        FormFixture f;
        if (shown)
            showPanel(f);
        f.form->cmbBAUD->setEditText(QStringLiteral("5787"));
        QVERIFY2(commsSet(f), qPrintable(f.ui.errors.join(u'\n')));
        QTEST(RunEngineProbe::testCom(f.form->engine())->Parity(), "parity");
        QCOMPARE(RunEngineProbe::testCom(f.form->engine())->DataBits(), 8);
        QCOMPARE(RunEngineProbe::testCom(f.form->engine())->StopBits(), 1);
        QCOMPARE(f.testPty.slaveBaudRate(), 5787);
    }

    void decode_data()
    {
        QTest::addColumn<char>("status");
        QTest::addColumn<QString>("word");
        QTest::newRow("68h Idle") << '\x68' << QStringLiteral("Idle");
        QTest::newRow("78h Call") << '\x78' << QStringLiteral("Call");
        QTest::newRow("88h Auth") << '\x88' << QStringLiteral("Auth");
        QTest::newRow("98h Busy") << '\x98' << QStringLiteral("Busy");
        QTest::newRow("08h error") << '\x08' << QStringLiteral("error");
        QTest::newRow("58h not a state") << '\x58' << QStringLiteral("---NAK---");
        QTest::newRow("status below the pump number") << '\x05' << QStringLiteral("---NAK---");
    }
    void decode()
    {
        QFETCH(char, status);
        FormFixture f;
        QVERIFY2(preparePoll(f, true), qPrintable(f.ui.errors.join(u'\n')));
        f.peer.setRule(pump8Answers(status));
        QVERIFY(RunEngineProbe::DataRequest(f.form->engine()));
        const QString reply = QLatin1Char('\x08') + QChar(char16_t(uchar(status)));
        QFETCH(QString, word);
        QCOMPARE(logFrom(f, QStringLiteral("Sending Request > 8")),
                 (QStringList{QStringLiteral("Sending Request > 8"), QStringLiteral("Port Send"),
                              QStringLiteral("Data Received > ") + reply, reply, word}));
        QCOMPARE(f.peer.received(), kPump8);
        QCOMPARE(f.form->edtSTX->text(), QStringLiteral("\x08"));
        QCOMPARE(f.form->engine().snapshot().passes, 0);
    }

    void decodeReadsThePumpNumberAfterTheReply()
    {
        FormFixture f;
        QVERIFY2(preparePoll(f, true), qPrintable(f.ui.errors.join(u'\n')));
        // Typed in during the wait: 70h minus 16 is 60h, Idle (against 8 it is no state).
        f.peer.setRule([&f](const QByteArray &request) {
            f.form->edtPmp->setText(QStringLiteral("16"));
            return pump8Answers('\x70')(request);
        });
        QVERIFY(RunEngineProbe::DataRequest(f.form->engine()));
        QCOMPARE(f.logLines().last(), QStringLiteral("Idle"));
        QVERIFY(f.logLines().contains(QStringLiteral("Sending Request > 8")));
    }

    // A silent pump: "Data Not Received" once the wait is over. A trigger
    // removed or replaced under the wait (a new baud rate typed, a Start)
    // leaves the poll uncounted, and its wait still lasts to the bound.
    void silentPump_data()
    {
        QTest::addColumn<QString>("inTheWait");
        QTest::addColumn<int>("errors");
        QTest::newRow("the timer ends the wait and counts") << QString() << 1;
        QTest::newRow("a removed trigger: uncounted, at the bound") << QStringLiteral("remove") << 0;
        QTest::newRow("a baud key: uncounted, at the bound") << QStringLiteral("baud") << 0;
        QTest::newRow("a timer that never fires: the bound ends the wait") << QStringLiteral("never fires") << 1;
    }
    void silentPump()
    {
        QFETCH(QString, inTheWait);
        FormFixture f;
        RunEngine &engine = f.form->engine();
        QVERIFY2(preparePoll(f, true), qPrintable(f.ui.errors.join(u'\n')));
        f.peer.setRule([&f, &engine, inTheWait](const QByteArray &) {
            if (inTheWait == u"remove")
                RunEngineProbe::testCom(engine)->RemoveAllTriggers();
            if (inTheWait == u"never fires") // armed afresh for some 15 hours
                RunEngineProbe::testCom(engine)->SetTimerTrigger(RunEngineProbe::TESTHandle(engine), 1'000'000, true);
            if (inTheWait == u"baud") {
                QTest::keyClick(f.form->cmbBAUD->lineEdit(), Qt::Key_End);
                QTest::keyClick(f.form->cmbBAUD->lineEdit(), Qt::Key_Backspace);
            }
            return QByteArray();
        });
        std::optional<ExchangeRecord> poll;
        connect(&engine, &RunEngine::exchangeFinished, this, [&poll](const ExchangeRecord &r) { poll = r; });
        // A wait without its bound would last for ever: stop it by name.
        bool outlived = false;
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [&engine, &outlived] {
            outlived = true;
            RunEngineProbe::setRunning(engine, false);
        });
        watchdog.start(10000);
        QVERIFY(!RunEngineProbe::DataRequest(engine));
        QVERIFY2(!outlived, "the pump's wait outlived its bound");
        QStringList log = logFrom(f, QStringLiteral("Sending Request > 8"));
        if (inTheWait == u"baud")
            QCOMPARE(log.mid(2, 2),
                     (QStringList{QStringLiteral("Using Com Port 1"), QStringLiteral("Baud Set To 5760")}));
        log.removeIf([](const QString &line) {
            return line.startsWith(QLatin1String("Using ")) || line.startsWith(QLatin1String("Baud "));
        });
        QCOMPARE(log, (QStringList{QStringLiteral("Sending Request > 8"), QStringLiteral("Port Send"),
                                   QStringLiteral("Data Not Received")}));
        QVERIFY(poll);
        const bool counted = inTheWait.isEmpty() || inTheWait == u"never fires";
        QCOMPARE(poll->outcome, counted ? ExchangeOutcome::TimeOut : ExchangeOutcome::Abandoned);
        QCOMPARE(poll->bytesSent, 1);
        // A wait given up before its bound would have said so at once; 20 ticks of 55 ms and then some: 1176 ms.
        if (!inTheWait.isEmpty())
            QVERIFY2(poll->finishedAtNs - poll->sentAtNs >= qint64(1176) * 1000000,
                     qPrintable(QString::number(poll->finishedAtNs - poll->sentAtNs)));
        QFETCH(int, errors);
        if (errors > 0)
            QVERIFY(waitUntil([&] { return engine.snapshot().errors == errors; }));
        QCOMPARE(engine.snapshot().errors, errors);
        QCOMPARE(engine.snapshot().passes, 0);
    }

    void singleCharacterGoesTheTimedWay()
    {
        FormFixture f;
        QVERIFY2(preparePoll(f, false), qPrintable(f.ui.errors.join(u'\n')));
        RunEngineProbe::setTxData(f.form->engine(), "A"); // the last block the loop-back way sent
        QVERIFY(RunEngineProbe::DataRequest(f.form->engine()));
        QCOMPARE(f.logLines().last(), QStringLiteral("Port Send"));
        QCOMPARE(f.cellText("edtTX", 1), QStringLiteral("A"));
        QCOMPARE(f.cellText("edtR", 1), QStringLiteral("A"));
        // "B" goes out, comes back, and is compared with the untouched "A".
        QVERIFY(!RunEngineProbe::DataRequest(f.form->engine()));
        QCOMPARE(f.form->engine().snapshot().sent, QByteArray("A"));
        QCOMPARE(f.peer.received(), QByteArray("AB"));
        QCOMPARE(f.cellText("edtTX", 2), QStringLiteral("B"));
        QCOMPARE(f.form->engine().snapshot().passes, 1);
        QCOMPARE(f.form->engine().snapshot().errors, 1);
        QVERIFY(!f.logLines().contains(QStringLiteral("Sending Request > 8")));
    }

    void testButtonStartsAtThePanelsBaudWithEvenParity()
    {
        FormFixture f;
        TTestForm &w = *f.form;
        pollsFromTheWindow(f, QStringLiteral("9600"));
        w.edt2->setText(QStringLiteral("5787"));
        f.peer.setRule(pump8Answers('\x68'));
        w.btn1->click();
        QVERIFY2(f.ui.errors.isEmpty(), qPrintable(f.ui.errors.join(u'\n')));
        QCOMPARE(w.cmbBAUD->currentText(), QStringLiteral("5787"));
        QVERIFY(w.engine().snapshot().state == RunState::Running);
        QCOMPARE(RunEngineProbe::testCom(w.engine())->Parity(), TParity::pEven);
        QCOMPARE(f.testPty.slaveBaudRate(), 5787);
        QVERIFY(f.logLines().contains(QStringLiteral("Baud Set To 5787")));
        QVERIFY(waitUntil([&] { return f.logLines().contains(QStringLiteral("Idle")); }, 20000));
        w.btnStop->click();
    }

    // Close pressed while a poll waits for its pump: the program ends there.
    // No 200 ms pause, no sweep step, no reopen, and Close runs once.
    void closeInsideAPollWaitEndsEverything()
    {
        FormFixture f;
        TTestForm &w = *f.form;
        pollsFromTheWindow(f, QStringLiteral("5787"));
        w.edtLoop->setText(QStringLiteral("1")); // a sweep step after every poll
        f.peer.setRule([&w](const QByteArray &) {
            QTimer::singleShot(0, &w, [&w] { QTest::mouseClick(w.BitBtn1, Qt::LeftButton); });
            return QByteArray();
        });
        f.startWithoutSwitching();
        QVERIFY(waitUntil([&] { return f.ui.endedWith.has_value(); }, 20000));
        // Longer than the poll's bound and its pause together.
        runEventsFor(1600);
        QCOMPARE(f.ui.endRequests, 1);
        const QStringList log = f.logLines();
        QCOMPARE(log.count(QStringLiteral("Using Com Port 1")), 1);
        QCOMPARE(log.last(), QStringLiteral("Port Send"));
        QCOMPARE(w.edt2->text(), QStringLiteral("5787"));
        QCOMPARE(f.peer.receivedCount(), 1);
        QCOMPARE(w.engine().snapshot().errors, 0);
    }

    void sweep_data()
    {
        QTest::addColumn<QString>("loops");
        QTest::addColumn<bool>("increase");
        QTest::addColumn<bool>("pumpPoll");
        QTest::addColumn<QList<int>>("baudPerExchange");
        const auto each = [](std::initializer_list<int> bauds, int times) {
            QList<int> out;
            for (int b : bauds)
                out << QList<int>(times, b);
            return out;
        };
        QTest::newRow("down every 4 exchanges") << QStringLiteral("4") << false << true << each({5787, 5779, 5771}, 4);
        QTest::newRow("up every 4 exchanges") << QStringLiteral("4") << true << true << each({5787, 5795, 5803}, 4);
        QTest::newRow("down every exchange")
            << QStringLiteral("1") << false << true << each({5787, 5779, 5771, 5763}, 1);
        QTest::newRow("up every exchange") << QStringLiteral("1") << true << true << each({5787, 5795, 5803, 5811}, 1);
        QTest::newRow("0 loops also every exchange")
            << QStringLiteral("0") << false << true << each({5787, 5779, 5771}, 1);
        QTest::newRow("single characters sweep too")
            << QStringLiteral("1") << false << false << each({5787, 5779, 5771}, 1);
    }
    void sweep()
    {
        QFETCH(QString, loops);
        QFETCH(bool, increase);
        QFETCH(bool, pumpPoll);
        QFETCH(QList<int>, baudPerExchange);
        FormFixture f;
        TTestForm &w = *f.form;
        w.chkUseLpt->setChecked(false);
        w.Str->setChecked(pumpPoll);
        showPanel(f);
        w.edtLoop->setText(loops);
        w.chkInc->setChecked(increase);
        // The rate the line holds when each request arrives.
        QList<int> seen;
        f.peer.setRule([&](const QByteArray &request) {
            seen << f.testPty.slaveBaudRate();
            return pumpPoll ? pump8Answers('\x68')(request) : request;
        });
        w.btn1->click();
        waitUntil([&] { return seen.size() >= baudPerExchange.size() || !f.ui.errors.isEmpty(); }, 60000);
        w.btnStop->click();
        QVERIFY2(f.ui.errors.isEmpty(), qPrintable(f.ui.errors.join(u'\n')));
        QCOMPARE(seen.mid(0, baudPerExchange.size()), baudPerExchange);

        QStringList expectedBaudLines;
        for (int baud : baudPerExchange)
            if (!expectedBaudLines.contains(QStringLiteral("Baud Set To %1").arg(baud)))
                expectedBaudLines << QStringLiteral("Baud Set To %1").arg(baud);
        const QStringList log = f.logLines();
        QStringList baudLines;
        for (qsizetype i = 0; i < log.size(); ++i)
            if (log[i].startsWith(QLatin1String("Baud Set To "))) {
                baudLines << log[i];
                QCOMPARE(log.value(i - 1), QStringLiteral("Using Com Port 1"));
            }
        QCOMPARE(baudLines.mid(0, expectedBaudLines.size()), expectedBaudLines);
        QCOMPARE(w.cmbBAUD->currentText(), w.edt2->text());
    }

    void badNumberStopsTheCycle_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("sentBefore");
        const QString notANumber = QStringLiteral("'x' is not a valid integer value");
        QTest::newRow("pump number") << QStringLiteral("edtPmp") << QStringLiteral("x") << notANumber << 0;
        QTest::newRow("baud") << QStringLiteral("edt2") << QStringLiteral("x") << notANumber << 1;
        QTest::newRow("step") << QStringLiteral("edt3") << QStringLiteral("x") << notANumber << 1;
        QTest::newRow("loops") << QStringLiteral("edtLoop") << QStringLiteral("x") << notANumber << 1;
    }
    void badNumberStopsTheCycle()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, error);
        QFETCH(int, sentBefore);
        FormFixture f;
        TTestForm &w = *f.form;
        pollsFromTheWindow(f, QStringLiteral("5787"));
        w.edtLoop->setText(QStringLiteral("1")); // the sweep reads its fields after the first exchange
        w.findChild<QLineEdit *>(field)->setText(text);
        f.peer.setRule(pump8Answers('\x68'));
        QSignalSpy heartbeats(RunEngineProbe::tmr1(w.engine()), &QTimer::timeout);
        f.startWithoutSwitching();
        QVERIFY(waitUntil([&] { return !f.ui.errors.isEmpty(); }, 20000));
        QCOMPARE(f.ui.errors, QStringList{error});
        QVERIFY(!RunEngineProbe::bLoopActive(w.engine()));
        // Several heartbeats later the idle step has started nothing more.
        const qsizetype beatsAtError = heartbeats.size();
        QVERIFY(waitUntil([&] { return heartbeats.size() >= beatsAtError + 5; }, 20000));
        QCOMPARE(f.peer.receivedCount(), sentBefore);
        QCOMPARE(f.ui.errors.size(), 1);
        const QStringList log = f.logLines();
        if (field == QLatin1String("edtPmp")) {
            QCOMPARE(log.last(), QStringLiteral("Sending Request > ") + text);
            QVERIFY(!log.contains(QStringLiteral("Port Send")));
            QCOMPARE(w.engine().snapshot().errors, 0);
            QCOMPARE(w.engine().snapshot().passes, 0);
        } else {
            QCOMPARE(log.count(QStringLiteral("Port Send")), 1);
            QCOMPARE(log.last(), QStringLiteral("Idle"));
        }
        w.btnStop->click();
    }
};

QTEST_MAIN(TestPump)
#include "tst_pump.moc"
