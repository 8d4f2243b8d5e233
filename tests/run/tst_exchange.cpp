// The loop-back exchange end to end: the real port layer on a pseudo-terminal,
// the far end played by the test.

#include "formfixture.h"
#include "support/runengineprobe.h"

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
        f.form->engine().CommsSet();
        RunEngineProbe::setLoopSet(f.form->engine(), true);
        RunEngineProbe::setRunning(f.form->engine(), true);
    }

private Q_SLOTS:
    void singleCharacterPassesWalkTheCells()
    {
        FormFixture f;
        prepare(f, false);
        for (int i = 1; i <= 37; ++i) {
            QVERIFY2(f.form->engine().DataRequest(), qPrintable(QStringLiteral("exchange %1").arg(i)));
            if (i == 1) {
                QCOMPARE(f.cellText("edtTX", 1), QStringLiteral("A"));
                QCOMPARE(f.cellText("edtR", 1), QStringLiteral("A"));
            } else if (i == 27) {
                QCOMPARE(f.cellText("edtTX", 1), QStringLiteral("0"));
                QCOMPARE(f.cellText("edtR", 1), QStringLiteral("0"));
            }
        }
        QCOMPARE(f.cellText("edtTX", 11), QStringLiteral("A"));
        QCOMPARE(f.form->engine().nPassCount(), 37);
        QCOMPARE(f.form->engine().nErrorCount(), 0);
    }

    void wrongEchoCountsOneErrorAndKeepsTheCell()
    {
        FormFixture f;
        prepare(f, false);
        f.peer.setRule([](const QByteArray &) { return QByteArray("x"); });
        QVERIFY(!f.form->engine().DataRequest());
        QCOMPARE(f.form->engine().nErrorCount(), 1);
        QCOMPARE(f.form->engine().nPassCount(), 0);
        QCOMPARE(f.cellText("edtTX", 1), QStringLiteral("A"));
        QCOMPARE(f.cellText("edtR", 1), QString());
        QCOMPARE(f.form->engine().nCellPos(), 2);
    }

    void missingReplyIsCountedByTheTimer()
    {
        FormFixture f;
        prepare(f, false);
        f.peer.setRule([](const QByteArray &) { return QByteArray(); });
        QVERIFY(!f.form->engine().DataRequest());
        QVERIFY(f.form->engine().StopIt());
        QCOMPARE(f.form->engine().nErrorCount(), 1);
        QCOMPARE(f.form->engine().nCellPos(), 2);
    }

    void oneByteReplyComparesOnlyTheFirstByte()
    {
        FormFixture f;
        prepare(f, false);
        RunEngineProbe::fillReceiveRecord(f.form->engine(), 'Q');
        QVERIFY(f.form->engine().DataRequest());
        QCOMPARE(f.form->engine().receivedBlock().left(2), QByteArray("AQ"));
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
        QTEST(f.form->engine().DataRequest(), "passes");
        QFETCH(bool, passes);
        QCOMPARE(f.form->engine().nPassCount(), passes ? 1 : 0);
        QCOMPARE(f.form->engine().nErrorCount(), passes ? 0 : 1);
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
        QVERIFY(!f.form->engine().DataSend(1, 5, "A"));
        QVERIFY(f.form->engine().StopIt());
        QCOMPARE(f.cellText("edtTX", 1), QString());
        QCOMPARE(f.peer.receivedCount(), 0);
    }

    void sendAwaitingNoReplyReturnsAtOnce()
    {
        FormFixture f;
        prepare(f, false);
        f.peer.setRule([](const QByteArray &) { return QByteArray(); });
        QVERIFY(f.form->engine().DataSend(0, 5, "A"));
    }

    void lateTimerAfterAReplyCountsAnError()
    {
        FormFixture f;
        prepare(f, false);
        QVERIFY(f.form->engine().DataRequest());
        QCOMPARE(f.form->engine().nErrorCount(), 0);
        // No further send re-arms the trigger, so its span runs out.
        QVERIFY(waitUntil([&] { return f.form->engine().nErrorCount() == 1; }));
        QVERIFY(f.form->engine().StopIt());
    }

    void longBurstFillsOnlyTheReceiveRecord()
    {
        FormFixture f;
        prepare(f, true);
        f.peer.setRule([](const QByteArray &bytes) { return bytes + QByteArray(400, 'z'); });
        f.form->engine().DataRequest();
        QVERIFY(f.form->engine().receivedBlock().size() <= 128);
    }
};

QTEST_MAIN(TestExchange)
#include "tst_exchange.moc"
