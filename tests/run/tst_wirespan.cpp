// Reply spans against the time the line needs: where the ticks an exchange
// arms are shorter than the block and its reply on the wire, the span grows.

#include "run/protocol.h"
#include "run/timedsendbound.h"
#include "run/wirespan.h"

#include <QTest>

#include <algorithm>

class TestWireSpan : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void wireTime_data();
    void wireTime();
    void span_data();
    void span();
    void grownSpanCoversTheWireAtEveryRateTheSweepReaches();
};

void TestWireSpan::wireTime_data()
{
    QTest::addColumn<qint64>("characters");
    QTest::addColumn<qint64>("baud");
    QTest::addColumn<bool>("parity");
    QTest::addColumn<qint64>("ms");
    QTest::newRow("string echo at 1200") << qint64(101) << qint64(1200) << false << qint64(842);
    QTest::newRow("string echo at 115200") << qint64(101) << qint64(115200) << false << qint64(9);
    QTest::newRow("pump poll at 5787, even parity") << qint64(3) << qint64(5787) << true << qint64(6);
    QTest::newRow("one character at 1 baud") << qint64(1) << qint64(1) << false << qint64(10000);
    QTest::newRow("rate 0 counts as 1") << qint64(1) << qint64(0) << false << qint64(10000);
}

void TestWireSpan::wireTime()
{
    QFETCH(qint64, characters);
    QFETCH(qint64, baud);
    QFETCH(bool, parity);
    QFETCH(qint64, ms);
    QCOMPARE(wireTimeMs(characters, baud, parity), ms);
}

void TestWireSpan::span_data()
{
    QTest::addColumn<int>("ticks");
    QTest::addColumn<qint64>("characters");
    QTest::addColumn<qint64>("baud");
    QTest::addColumn<bool>("parity");
    QTest::addColumn<int>("expected");
    const qint64 block = echoWireCharacters(Protocol::kStringLength);
    const qint64 character = echoWireCharacters(1);
    const qint64 poll = answerWireCharacters(1, Protocol::kPumpTrigger);
    // 842 ms of wire, a quarter on top and two ticks: 1163 ms, 22 ticks.
    QTest::newRow("string at 1200 grows") << Protocol::kStringTicks << block << qint64(1200) << false << 22;
    QTest::newRow("string at 2400 keeps its ticks") << Protocol::kStringTicks << block << qint64(2400) << false << 12;
    QTest::newRow("string at 115200 keeps its ticks") << Protocol::kStringTicks << block << qint64(115200) << false
                                                      << 12;
    QTest::newRow("character at 1200 keeps its ticks") << Protocol::kCharacterTicks << character << qint64(1200)
                                                       << false << 5;
    // Typing 19200 passes through 1 and 19 baud.
    QTest::newRow("character at 1 baud") << Protocol::kCharacterTicks << character << qint64(1) << false << 457;
    QTest::newRow("character at 19 baud") << Protocol::kCharacterTicks << character << qint64(19) << false << 26;
    QTest::newRow("string at 19 baud") << Protocol::kStringTicks << block << qint64(19) << false << 1211;
    QTest::newRow("pump poll at 5787 keeps its ticks") << Protocol::kPumpTicks << poll << qint64(5787) << true << 20;
    QTest::newRow("pump poll at 27 baud grows") << Protocol::kPumpTicks << poll << qint64(27) << true << 30;
}

void TestWireSpan::span()
{
    QFETCH(int, ticks);
    QFETCH(qint64, characters);
    QFETCH(qint64, baud);
    QFETCH(bool, parity);
    QFETCH(int, expected);
    QCOMPARE(wireSpanTicks(ticks, characters, baud, parity), expected);
}

void TestWireSpan::grownSpanCoversTheWireAtEveryRateTheSweepReaches()
{
    // The sweep steps the pump's rate down by 8 from 5787: 3 baud is the
    // lowest it reaches before the port refuses a rate below 1.
    for (qint64 baud = 5787; baud > 0; baud -= 8) {
        // The request byte and the two-byte answer, each a start bit, 8 data
        // bits, the even parity bit and a stop bit.
        const double wireMs = 3 * 11 * 1000.0 / double(baud);
        const std::int32_t ticks = wireSpanTicks(Protocol::kPumpTicks, answerWireCharacters(1, Protocol::kPumpTrigger),
                                                 baud, true);
        // The span ends no sooner than its ticks of 55 ms: the wire and a
        // quarter of it on top fit in that.
        QVERIFY2(ticks * 55.0 >= wireMs * 1.25, qPrintable(QString::number(baud)));
        // The timed wait's bound: the larger of 150 ms and 56 ms for each
        // tick and one more, past the span's latest end.
        const std::int64_t bound = std::max<std::int64_t>(150, 56 * (std::int64_t(ticks) + 1));
        QCOMPARE(timedSendBoundMs(ticks), bound);
        QVERIFY(bound > (ticks + 1) * 55);
    }
}

QTEST_GUILESS_MAIN(TestWireSpan)
#include "tst_wirespan.moc"
