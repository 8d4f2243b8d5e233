// The loop-back exchange end to end: the real port layer on a pseudo-terminal,
// the far end played by the test.

#include "formfixture.h"

#include "ports/testserialport.h"

#include <QTest>

class TestExchange : public QObject {
    Q_OBJECT
private:
    // The port open and the loop counted as set, as after Start, without the
    // idle cycle: the test drives DataRequest itself.
    static void prepare(FormFixture &f, bool stringMode)
    {
        f.form->Str->setChecked(stringMode);
        f.form->CommsSet();
        f.form->bLoopSet = true;
        f.form->bTestRunning = true;
    }

private Q_SLOTS:
    void singleCharacterPassesWalkTheCells()
    {
        FormFixture f;
        prepare(f, false);
        for (int i = 1; i <= 37; ++i) {
            QVERIFY2(f.form->DataRequest(), qPrintable(QStringLiteral("exchange %1").arg(i)));
            if (i == 1) {
                QCOMPARE(f.cellText("edtTX", 1), QStringLiteral("A"));
                QCOMPARE(f.cellText("edtR", 1), QStringLiteral("A"));
            } else if (i == 27) {
                QCOMPARE(f.cellText("edtTX", 1), QStringLiteral("0"));
                QCOMPARE(f.cellText("edtR", 1), QStringLiteral("0"));
            }
        }
        QCOMPARE(f.cellText("edtTX", 11), QStringLiteral("A"));
        QCOMPARE(f.form->nPassCount, 37);
        QCOMPARE(f.form->nErrorCount, 0);
    }

    void wrongEchoCountsOneErrorAndKeepsTheCell()
    {
        FormFixture f;
        prepare(f, false);
        f.peer.setRule([](const QByteArray &) { return QByteArray("x"); });
        QVERIFY(!f.form->DataRequest());
        QCOMPARE(f.form->nErrorCount, 1);
        QCOMPARE(f.form->nPassCount, 0);
        QCOMPARE(f.cellText("edtTX", 1), QStringLiteral("A"));
        QCOMPARE(f.cellText("edtR", 1), QString());
        QCOMPARE(f.form->nCellPos, 2);
    }

    void missingReplyIsCountedByTheTimer()
    {
        FormFixture f;
        prepare(f, false);
        f.peer.setRule([](const QByteArray &) { return QByteArray(); });
        QVERIFY(!f.form->DataRequest());
        QVERIFY(f.form->StopIt);
        QCOMPARE(f.form->nErrorCount, 1);
        QCOMPARE(f.form->nCellPos, 2);
    }

    void oneByteReplyComparesOnlyTheFirstByte()
    {
        FormFixture f;
        prepare(f, false);
        f.form->aReceiveData.fill('Q');
        QVERIFY(f.form->DataRequest());
        QCOMPARE(f.form->receivedBlock().left(2), QByteArray("AQ"));
    }

    void stringMode_data()
    {
        QTest::addColumn<int>("zeroAt"); // 0: a clean echo
        QTest::addColumn<bool>("passes");
        QTest::addColumn<int>("shown");
        QTest::newRow("clean echo") << 0 << true << 100;
        QTest::newRow("zero byte at position 60") << 60 << false << 59;
    }
    void stringMode()
    {
        QFETCH(int, zeroAt);
        FormFixture f;
        prepare(f, true);
        f.peer.setRule([zeroAt](const QByteArray &bytes) {
            QByteArray reply = bytes;
            if (zeroAt > 0 && reply.size() >= zeroAt)
                reply[zeroAt - 1] = '\0';
            return reply;
        });
        QTEST(f.form->DataRequest(), "passes");
        QFETCH(bool, passes);
        QCOMPARE(f.form->nPassCount, passes ? 1 : 0);
        QCOMPARE(f.form->nErrorCount, passes ? 0 : 1);
        QTEST(int(f.form->edtSRX->text().size()), "shown");
        QCOMPARE(f.form->edtSTX->text().size(), 100);
        QCOMPARE(f.form->edtSTX->text().front(), QChar(51));
    }

    void sendRefusesWhileTheLoopIsNotSet()
    {
        FormFixture f;
        prepare(f, false);
        f.form->bLoopSet = false;
        f.form->StopIt = true;
        QVERIFY(!f.form->DataSend(1, 5, "A"));
        QVERIFY(f.form->StopIt);
        QCOMPARE(f.cellText("edtTX", 1), QString());
        QCOMPARE(f.peer.receivedCount(), 0);
    }

    void sendAwaitingNoReplyReturnsAtOnce()
    {
        FormFixture f;
        prepare(f, false);
        f.peer.setRule([](const QByteArray &) { return QByteArray(); });
        QVERIFY(f.form->DataSend(0, 5, "A"));
    }

    void lateTimerAfterAReplyCountsAnError()
    {
        FormFixture f;
        prepare(f, false);
        QVERIFY(f.form->DataRequest());
        QCOMPARE(f.form->nErrorCount, 0);
        // No further send re-arms the trigger, so its span runs out.
        QVERIFY(waitUntil([&] { return f.form->nErrorCount == 1; }));
        QVERIFY(f.form->StopIt);
    }

    void longBurstFillsOnlyTheReceiveRecord()
    {
        FormFixture f;
        prepare(f, true);
        f.peer.setRule([](const QByteArray &bytes) { return bytes + QByteArray(400, 'z'); });
        f.form->DataRequest();
        QVERIFY(f.form->receivedBlock().size() <= 128);
    }
};

QTEST_MAIN(TestExchange)
#include "tst_exchange.moc"
