// The widget-free rules of the test cycle: positions, the code page, the
// trigger span, the timed send's bound, the pump decode, conversions.

#include "core/ansi.h"
#include "core/conversions.h"
#include "core/errors.h"
#include "ports/triggerspan.h"
#include "run/positions.h"
#include "run/pumpstate.h"
#include "run/timedsendbound.h"

#include <QTest>

// Checks the run's plain rules by calling them with fixed inputs and comparing results, with no
// window, port or running timer. Qt Test runs each slot on its own; where a slot has a twin ending
// in _data, that twin fills a table first and the slot then runs once per row, fetching columns by
// name. The slots share no state, so their order does not matter. Rules that refuse their input
// are checked by the exception they raise, and for conversions by its exact text as well.
class TestRunRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void positionsWalk_data()
    {
        QTest::addColumn<int>("exchange");
        QTest::addColumn<int>("cell");
        QTest::addColumn<QString>("character");
        QTest::newRow("first") << 1 << 1 << QStringLiteral("A");
        QTest::newRow("26th") << 26 << 26 << QStringLiteral("Z");
        QTest::newRow("27th wraps the cell") << 27 << 1 << QStringLiteral("0");
        QTest::newRow("36th") << 36 << 10 << QStringLiteral("9");
        // Cell and character wrap independently: the cell after 26, the character after 36.
        // Exchange 37 is therefore 37 - 26 = cell 11, but back at character A.
        QTest::newRow("37th wraps the character") << 37 << 11 << QStringLiteral("A");
    }
    void positionsWalk()
    {
        QFETCH(int, exchange);
        // Both start at 0, which is no valid position: for exchange 1 the loop body never runs, so
        // positionCheck alone must turn 0 into 1.
        std::int32_t cell = 0, chr = 0;
        for (int i = 1; i < exchange; ++i) {
            positionCheck(cell, chr);
            advancePositions(cell, chr);
        }
        // The last advance may have stepped past an end, so the check must run once more before
        // the positions are read.
        positionCheck(cell, chr);
        QTEST(int(cell), "cell");
        QTEST(cTestChars.mid(chr - 1, 1), "character");
    }

    void positionsOverflowRaises()
    {
        std::int32_t cell = std::numeric_limits<std::int32_t>::max(), chr = 1;
        QVERIFY_THROWS_EXCEPTION(EIntOverflow, advancePositions(cell, chr));
    }

    void everyByteSurvivesTheCodePage()
    {
        QByteArray all;
        for (int b = 0; b < 256; ++b)
            all.append(char(b));
        // Only the round trip is compared, not which character a byte becomes.
        QCOMPARE(textToBytes(bytesToText(all)), all);
    }

    void triggerSpan_data()
    {
        QTest::addColumn<qint64>("now");
        QTest::addColumn<int>("ticks");
        QTest::newRow("on a boundary, 5 ticks") << qint64(550) << 5;
        QTest::newRow("just after a boundary, 5 ticks") << qint64(551) << 5;
        QTest::newRow("just before a boundary, 12 ticks") << qint64(1099) << 12;
        QTest::newRow("zero ticks") << qint64(12345) << 0;
        QTest::newRow("mid-tick, 5 ticks") << qint64(577) << 5;
        QTest::newRow("2 ms after a boundary, 12 ticks") << qint64(1102) << 12;
        QTest::newRow("2 ms before a boundary, 5 ticks") << qint64(1648) << 5;
    }
    void triggerSpan()
    {
        QFETCH(qint64, now);
        QFETCH(int, ticks);
        const qint64 span = triggerSpanMs(now, ticks);
        // Open below and closed above, the range is one tick long and holds a single boundary, so
        // together with the next check it fixes the span exactly. With 55 ms ticks, 5 ticks asked
        // at 550 give 330, not 275; asked at 551 they give 329.
        QVERIFY2(span > ticks * kTickMs && span <= (ticks + 1) * kTickMs, qPrintable(QString::number(span)));
        QCOMPARE((now + span) % kTickMs, 0);
        // Armed in nanoseconds, the timer lands within the millisecond before
        // the same boundary, never after it, unless that boundary is so near
        // an end of the span that an event a millisecond late would fall
        // outside it: then it ends inside by a margin.
        const qint64 spanStartNs = qint64(ticks) * kTickMs * 1000000;
        const qint64 spanEndNs = spanStartNs + kTickMs * 1000000;
        // The start, the next nanosecond and the last one of the same millisecond.
        for (const qint64 extraNs : {qint64(0), qint64(1), qint64(999999)}) {
            const qint64 nowNs = now * 1000000 + extraNs;
            // The time goes in as nanoseconds but the interval comes back in whole milliseconds,
            // hence the scaling.
            const qint64 intervalNs = triggerTimerMs(nowNs, ticks) * 1000000;
            const qint64 boundaryNs = (now + span) * 1000000;
            // Holds for every row, including those excused from the boundary check below.
            QVERIFY2(intervalNs > spanStartNs + 1000000 && intervalNs + 1500000 < spanEndNs,
                     qPrintable(QString::number(intervalNs)));
            // Positive when the timer fires before the boundary. With 55 ms ticks, 303 ms less 1
            // ns to go leaves 302 as the only interval that passes.
            const qint64 fromBoundaryNs = boundaryNs - (nowNs + intervalNs);
            const bool nearAnEnd = boundaryNs - nowNs < spanStartNs + kSpanEarlyMarginNs ||
                                   boundaryNs - nowNs > spanEndNs - kSpanLateMarginNs;
            QVERIFY2(nearAnEnd || (fromBoundaryNs >= 0 && fromBoundaryNs < 1000000),
                     qPrintable(QString::number(fromBoundaryNs)));
        }
    }

    void timedSendBound()
    {
        // The first two values fit 56 ms for each tick plus one: 21 * 56 = 1176 and 6 * 56 = 336.
        // Zero ticks would give 56, but 150 is expected.
        QCOMPARE(timedSendBoundMs(20), 1176);
        QCOMPARE(timedSendBoundMs(5), 336);
        QCOMPARE(timedSendBoundMs(0), 150);
        // The count wraps past zero here: 0x100 up to the wrap and 0x10 after it. The next line
        // crosses the sign bit instead.
        QCOMPARE(ticksElapsed(0xFFFFFF00u, 0x00000010u), 0x110u);
        QCOMPARE(ticksElapsed(0x7FFFFFF0u, 0x80000010u), 0x20u);
    }

    void pumpDecode_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("word");
        QTest::newRow("68h") << 0x68 << QStringLiteral("Idle");
        QTest::newRow("78h") << 0x78 << QStringLiteral("Call");
        QTest::newRow("88h") << 0x88 << QStringLiteral("Auth");
        QTest::newRow("98h") << 0x98 << QStringLiteral("Busy");
        QTest::newRow("08h") << 0x08 << QStringLiteral("error");
        QTest::newRow("58h") << 0x58 << QStringLiteral("---NAK---");
        QTest::newRow("below the pump number") << 0x03 << QStringLiteral("---NAK---");
    }
    void pumpDecode()
    {
        QFETCH(int, status);
        // The decoder takes the status less the pump number, 8 here: 68h becomes 60h, and 03h
        // becomes -5, which must still give a word.
        QTEST(pumpStateWord(status - 8), "word");
    }

    void integerConversion_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("value");
        QTest::newRow("decimal") << QStringLiteral("57600") << true << 57600;
        QTest::newRow("negative") << QStringLiteral("-3") << true << -3;
        QTest::newRow("dollar hex") << QStringLiteral("$1F") << true << 31;
        QTest::newRow("0x hex") << QStringLiteral("0x1F") << true << 31;
        QTest::newRow("leading blank") << QStringLiteral(" 7") << true << 7;
        QTest::newRow("lowest") << QStringLiteral("-2147483648") << true << std::numeric_limits<int>::min();
        QTest::newRow("too big") << QStringLiteral("2147483648") << false << 0;
        QTest::newRow("letters") << QStringLiteral("abc") << false << 0;
        QTest::newRow("empty") << QString() << false << 0;
        QTest::newRow("trailing blank") << QStringLiteral("7 ") << false << 0;
        QTest::newRow("sign only") << QStringLiteral("-") << false << 0;
    }
    void integerConversion()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        // Invalid rows return before the value column is compared, so their 0 is only a filler.
        if (!valid) {
            try {
                StrToInt(text);
                QFAIL("no error raised");
            } catch (const EConvertError &e) {
                QCOMPARE(e.message(), QStringLiteral("'%1' is not a valid integer value").arg(text));
            }
            return;
        }
        QTEST(int(StrToInt(text)), "value");
    }

    void floatConversionError()
    {
        try {
            StrToFloat(QStringLiteral(".5.2"));
            QFAIL("no error raised");
        } catch (const EConvertError &e) {
            QCOMPARE(e.message(), QStringLiteral("'.5.2' is not a valid floating point value"));
        }
        QCOMPARE(StrToFloat(QStringLiteral("5.2")), 5.2);
    }

    void checkedArithmetic()
    {
        QVERIFY_THROWS_EXCEPTION(EIntOverflow, checkedAdd(std::numeric_limits<std::int32_t>::max(), 1));
        QVERIFY_THROWS_EXCEPTION(EIntOverflow, checkedSub(std::numeric_limits<std::int32_t>::min(), 1));
        QCOMPARE(checkedSub(-3, -5), 2);
    }
};

QTEST_APPLESS_MAIN(TestRunRules)
#include "tst_runrules.moc"
