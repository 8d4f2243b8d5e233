// The loop-back exchange end to end: the real port layer on a pseudo-terminal,
// the far end played by the test.

#include "formfixture.h"

#include "app/widgets/growinglineedit.h"
#include "support/runengineprobe.h"

#include "ports/testserialport.h"
#include "run/positions.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <unistd.h>

class TestExchange : public QObject {
    Q_OBJECT
private:
    // The port open and the loop counted as set, as after Start, without the
    // idle cycle: the test drives DataRequest itself.
    static void prepare(FormFixture &f, bool stringMode)
    {
        f.form->Str->setChecked(stringMode);
        RunEngineProbe::CommsSet(f.form->engine());
        RunEngineProbe::setLoopSet(f.form->engine(), true);
        RunEngineProbe::setRunning(f.form->engine(), true);
    }

private Q_SLOTS:
    void singleCharacterPassesWalkTheCells()
    {
        FormFixture f;
        prepare(f, false);
        for (int i = 1; i <= 37; ++i) {
            QVERIFY2(RunEngineProbe::DataRequest(f.form->engine()), qPrintable(QStringLiteral("exchange %1").arg(i)));
            if (i == 1) {
                QCOMPARE(f.cellText("edtTX", 1), QStringLiteral("A"));
                QCOMPARE(f.cellText("edtR", 1), QStringLiteral("A"));
            } else if (i == 27) {
                QCOMPARE(f.cellText("edtTX", 1), QStringLiteral("0"));
                QCOMPARE(f.cellText("edtR", 1), QStringLiteral("0"));
            }
        }
        QCOMPARE(f.cellText("edtTX", 11), QStringLiteral("A"));
        QCOMPARE(f.form->engine().snapshot().passes, 37);
        QCOMPARE(f.form->engine().snapshot().errors, 0);
    }

    void wrongEchoCountsOneErrorAndKeepsTheCell()
    {
        FormFixture f;
        prepare(f, false);
        f.peer.setRule([](const QByteArray &) { return QByteArray("x"); });
        QVERIFY(!RunEngineProbe::DataRequest(f.form->engine()));
        QCOMPARE(f.form->engine().snapshot().errors, 1);
        QCOMPARE(f.form->engine().snapshot().passes, 0);
        QCOMPARE(f.cellText("edtTX", 1), QStringLiteral("A"));
        QCOMPARE(f.cellText("edtR", 1), QString());
        QCOMPARE(f.form->engine().snapshot().cell, 2);
    }

    void missingReplyIsCountedByTheTimer()
    {
        FormFixture f;
        prepare(f, false);
        f.peer.setRule([](const QByteArray &) { return QByteArray(); });
        QVERIFY(!RunEngineProbe::DataRequest(f.form->engine()));
        QVERIFY(RunEngineProbe::StopIt(f.form->engine()));
        QCOMPARE(f.form->engine().snapshot().errors, 1);
        QCOMPARE(f.form->engine().snapshot().cell, 2);
    }

    void oneByteReplyComparesOnlyTheFirstByte()
    {
        FormFixture f;
        prepare(f, false);
        RunEngineProbe::fillReceiveRecord(f.form->engine(), 'Q');
        QVERIFY(RunEngineProbe::DataRequest(f.form->engine()));
        QCOMPARE(f.form->engine().snapshot().received.left(2), QByteArray("AQ"));
    }

    void stringMode_data()
    {
        QTest::addColumn<int>("changedAt"); // 1-based; 0: a clean echo
        QTest::addColumn<bool>("zero"); // the byte there becomes 00h, else another non-zero byte
        QTest::addColumn<int>("outcome"); // ExchangeOutcome
        QTest::addColumn<int>("shown");
        QTest::newRow("clean echo") << 0 << false << int(ExchangeOutcome::Pass) << 100;
        // The block ends at the 00h: 59 bytes came, fewer than were sent.
        QTest::newRow("zero byte at position 60: a short reply")
            << 60 << true << int(ExchangeOutcome::ShortReply) << 59;
        QTest::newRow("wrong byte at position 50: a mismatch") << 50 << false << int(ExchangeOutcome::Mismatch) << 100;
    }
    void stringMode()
    {
        QFETCH(int, changedAt);
        QFETCH(bool, zero);
        QFETCH(int, outcome);
        FormFixture f;
        prepare(f, true);
        std::vector<ExchangeOutcome> outcomes;
        QObject::connect(&f.form->engine(), &RunEngine::exchangeFinished,
                         [&outcomes](const ExchangeRecord &r) { outcomes.push_back(r.outcome); });
        f.peer.setRule([changedAt, zero](const QByteArray &bytes) {
            QByteArray reply = bytes;
            if (changedAt > 0 && reply.size() >= changedAt)
                reply[changedAt - 1] = zero ? '\0' : char(reply.at(changedAt - 1) ^ 0x40);
            return reply;
        });
        const bool passes = outcome == int(ExchangeOutcome::Pass);
        QCOMPARE(RunEngineProbe::DataRequest(f.form->engine()), passes);
        QCOMPARE(outcomes.size(), size_t(1));
        QCOMPARE(int(outcomes.front()), outcome);
        QCOMPARE(f.form->engine().snapshot().passes, passes ? 1 : 0);
        QCOMPARE(f.form->engine().snapshot().errors, passes ? 0 : 1);
        QTEST(int(f.form->edtSRX->text().size()), "shown");
        QCOMPARE(f.form->edtSTX->text().size(), 100);
        QCOMPARE(f.form->edtSTX->text().front(), QChar(51));
    }

    void sendRefusesWhileTheLoopIsNotSet()
    {
        FormFixture f;
        prepare(f, false);
        RunEngineProbe::setLoopSet(f.form->engine(), false);
        RunEngineProbe::setStopIt(f.form->engine(), true);
        QVERIFY(!RunEngineProbe::DataSend(f.form->engine(), 1, 5, "A"));
        QVERIFY(RunEngineProbe::StopIt(f.form->engine()));
        QCOMPARE(f.cellText("edtTX", 1), QString());
        QCOMPARE(f.peer.receivedCount(), 0);
    }

    // No room in the output queue for the block: nothing goes out and nothing
    // is counted, the record says so, and the next character comes up.
    void fullOutputQueueSendsNothing()
    {
        FormFixture f;
        prepare(f, false);
        std::vector<ExchangeRecord> records;
        QObject::connect(&f.form->engine(), &RunEngine::exchangeFinished,
                         [&records](const ExchangeRecord &r) { records.push_back(r); });
        // The far end reads only while events are dispatched: the driver's
        // buffer fills and the rest waits in the queue.
        TestSerialPort &port = *RunEngineProbe::testCom(f.form->engine());
        port.PutString(QByteArray(1 << 20, 'x'));
        QCOMPARE(port.OutBuffFree(), 0);
        QVERIFY(!RunEngineProbe::DataRequest(f.form->engine()));
        QCOMPARE(records.size(), size_t(1));
        QCOMPARE(records.front().outcome, ExchangeOutcome::NotSent);
        QCOMPARE(records.front().bytesSent, 0);
        QVERIFY(records.front().sent.isEmpty());
        QCOMPARE(f.form->engine().snapshot().errors, 0);
        QCOMPARE(f.form->engine().snapshot().passes, 0);
        QCOMPARE(f.form->engine().snapshot().cell, 2);
        port.FlushOutBuffer();
    }

    // Bytes that came in before the send, whether the port has taken them in
    // or they still wait in the driver, are no echo: the send drops them.
    void earlierBytesAreNoEcho_data()
    {
        QTest::addColumn<bool>("stringMode");
        QTest::addColumn<bool>("takenIn");
        QTest::newRow("single character, still in the driver") << false << false;
        QTest::newRow("single character, taken in by the port") << false << true;
        QTest::newRow("string, still in the driver") << true << false;
    }

    void earlierBytesAreNoEcho()
    {
        QFETCH(bool, stringMode);
        QFETCH(bool, takenIn);
        FormFixture f;
        prepare(f, stringMode);
        TestSerialPort &port = *RunEngineProbe::testCom(f.form->engine());
        port.setTriggerLength(0); // taken in without being reported
        const QByteArray junk(150, 'z');
        QCOMPARE(::write(f.testPty.masterFd(), junk.constData(), size_t(junk.size())), ssize_t(junk.size()));
        if (takenIn)
            QVERIFY(waitUntil([&port, &junk] { return port.InBuffUsed() == junk.size(); }));
        else
            QVERIFY(f.testPty.waitForSlaveInput(junk.size())); // no events dispatched: the bytes stay with the driver
        QVERIFY(RunEngineProbe::DataRequest(f.form->engine()));
        QCOMPARE(f.form->engine().snapshot().passes, 1);
        QCOMPARE(f.form->engine().snapshot().errors, 0);
    }

    void sendAwaitingNoReplyReturnsAtOnce()
    {
        FormFixture f;
        prepare(f, false);
        f.peer.setRule([](const QByteArray &) { return QByteArray(); });
        QVERIFY(RunEngineProbe::DataSend(f.form->engine(), 0, 5, "A"));
    }

    void replyDisarmsTheTimer()
    {
        FormFixture f;
        prepare(f, false);
        QVERIFY(RunEngineProbe::DataRequest(f.form->engine()));
        QVERIFY(!RunEngineProbe::testCom(f.form->engine())
                     ->timerTriggerActive(RunEngineProbe::TESTHandle(f.form->engine())));
        // A pause far longer than the span (at most 6 ticks of 55 ms) before
        // the next send is no missing reply.
        runEventsFor(1000);
        QCOMPARE(f.form->engine().snapshot().errors, 0);
        QVERIFY(!RunEngineProbe::StopIt(f.form->engine()));
        QVERIFY(RunEngineProbe::DataRequest(f.form->engine()));
        QCOMPARE(f.form->engine().snapshot().passes, 2);
    }

    void longBurstFillsOnlyTheReceiveRecord()
    {
        FormFixture f;
        prepare(f, true);
        RunEngineProbe::fillReceiveRecord(f.form->engine(), 'q');
        QByteArray reply;
        f.peer.setRule([&reply](const QByteArray &bytes) {
            reply += bytes;
            return reply.size() < 100 ? QByteArray() : reply + QByteArray(400, 'z');
        });
        QSignalSpy reported(RunEngineProbe::testCom(f.form->engine()), &TestSerialPort::OnTriggerAvail);
        QVERIFY(RunEngineProbe::DataRequest(f.form->engine()));
        QVERIFY(!reported.isEmpty());
        // The first 128 bytes of what the port held at the report, the echo
        // first; bytes past them keep what was there.
        const int taken = std::min(reported.first().first().toInt(), 128);
        QVERIFY(taken > 100);
        const QByteArray expected = (reply + QByteArray(400, 'z')).left(taken) + QByteArray(128 - taken, 'q');
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(RunEngineProbe::aReceiveData(f.form->engine()).data()), 128),
                 expected);
        QCOMPARE(f.form->engine().snapshot().received, expected);
    }

    // The operator types into the baud box while an exchange waits: each
    // keystroke replaces the trigger under the wait and lets a nested
    // exchange start inside it. The waiting exchange gives up uncounted, so
    // no echo is credited twice, and the next exchange takes the next
    // character, as after a missing reply.
    void baudKeystrokesInsideWaitsCountEachEchoOnce()
    {
        FormFixture f;
        TTestForm &w = *f.form;
        w.Str->setChecked(false);
        constexpr int kKeystrokes = 6;
        int keystrokes = 0;
        int sends = 0;
        int echoes = 0;
        QByteArray sent;
        f.peer.setRule([&](const QByteArray &bytes) {
            sent += bytes;
            if (++sends % 5 == 0 && keystrokes < kKeystrokes) {
                // Held back; the operator types while this exchange waits.
                QTimer::singleShot(0, &w, [&] {
                    QLineEdit *box = w.cmbBAUD->lineEdit();
                    QTest::keyClick(box, Qt::Key_End);
                    QTest::keyClick(box, keystrokes % 2 ? Qt::Key_0 : Qt::Key_Backspace);
                    ++keystrokes;
                });
                return QByteArray();
            }
            echoes += int(bytes.size());
            return bytes;
        });
        f.startWithoutSwitching();
        QVERIFY(waitUntil([&] { return keystrokes == kKeystrokes && w.engine().snapshot().passes >= 40; }, 30000));
        w.btnStop->click();
        QCOMPARE(w.cmbBAUD->currentText(), QStringLiteral("57600"));
        QVERIFY(f.ui.errors.isEmpty());
        QCOMPARE(w.engine().snapshot().errors, 0);
        // Every pass is one echo that came; the exchange Stop cut off may have
        // had its echo uncounted.
        QVERIFY2(w.engine().snapshot().passes <= echoes && w.engine().snapshot().passes >= echoes - 1,
                 qPrintable(QStringLiteral("%1 passes, %2 echoes").arg(w.engine().snapshot().passes).arg(echoes)));
        // The characters on the wire follow the alphabet: a character given up
        // is not sent again, none is skipped.
        const QString &alphabet = cTestChars;
        for (qsizetype i = 1; i < sent.size(); ++i) {
            const qsizetype before = alphabet.indexOf(QLatin1Char(sent.at(i - 1)));
            const qsizetype now = alphabet.indexOf(QLatin1Char(sent.at(i)));
            QVERIFY2(now == (before + 1) % alphabet.size(), sent.constData());
        }
    }

    // "Send String" ticked or unticked while an exchange waits: the exchange
    // is judged the way it began.
    void modeIsTheOneTheExchangeBeganWith_data()
    {
        QTest::addColumn<bool>("beganAsString");
        QTest::newRow("single character, Send String ticked in the wait") << false;
        QTest::newRow("string, Send String unticked in the wait") << true;
    }
    void modeIsTheOneTheExchangeBeganWith()
    {
        QFETCH(bool, beganAsString);
        FormFixture f;
        TTestForm &w = *f.form;
        w.Str->setChecked(beganAsString);
        const int length = beganAsString ? 100 : 1;
        QByteArray first;
        bool held = false;
        f.peer.setRule([&](const QByteArray &bytes) {
            if (held)
                return bytes;
            first += bytes;
            if (first.size() < length)
                return QByteArray();
            held = true;
            QTimer::singleShot(0, &w, [&] {
                w.Str->setFocus();
                QTest::keyClick(w.Str, Qt::Key_Space);
                // The echo comes after the switch: the single character's is
                // right, the string's last byte is wrong.
                QByteArray reply = first;
                if (beganAsString)
                    reply[99] = 'x';
                f.testPty.write(reply);
            });
            return QByteArray();
        });
        f.startWithoutSwitching();
        QVERIFY(waitUntil([&] { return w.engine().snapshot().passes >= 3; }, 20000));
        w.btnStop->click();
        QCOMPARE(w.Str->isChecked(), !beganAsString);
        QVERIFY(f.ui.errors.isEmpty());
        if (beganAsString) {
            QCOMPARE(w.engine().snapshot().errors, 1);
            QCOMPARE(w.edtSRX->text().size(), 100);
            QCOMPARE(w.edtSRX->text().back(), QLatin1Char('x'));
        } else {
            QCOMPARE(w.engine().snapshot().errors, 0);
            QCOMPARE(f.cellText("edtR", 1), QStringLiteral("A"));
        }
    }
};

QTEST_MAIN(TestExchange)
#include "tst_exchange.moc"
