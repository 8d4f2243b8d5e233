// The three ways of selecting a loop, each on its own device: what goes out,
// in which order, what is logged, and which device each names.

#include "core/errors.h"
#include "core/millisec.h"
#include "loop/comloopselector.h"
#include "loop/noloopselector.h"
#include "loop/parallelloopselector.h"
#include "ports/comportmap.h"
#include "ports/loopserialport.h"
#include "ports/portoutput.h"
#include "support/programdir.h"
#include "support/portonpty.h"

#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// The generated comparison lets QCOMPARE check a list of writes element by element, so a wrong
// order fails as well as a wrong value.
struct Write {
    std::int32_t address;
    std::int32_t value;
    bool operator==(const Write &) const = default;
};

class RecordingOutput final : public PortOutput {
public:
    void Out32(std::int32_t address, std::int32_t value) override
    {
        // Raised before the write is recorded, so the list holds the successful writes alone.
        if (address == failAt)
            throw ioPortWriteError(u"/dev/parport9"_s, address, u"Input/output error"_s);
        writes.append({address, value});
    }
    QString device() const override { return u"/dev/parport9"_s; }
    QList<Write> writes;
    // -1 matches none of the addresses the tests write to, so by default no write fails.
    std::int32_t failAt = -1;
};

// Time passes only when asked to: the loop wait costs the test nothing.
class StillTicks final : public TickSource {
public:
    quint32 now() override { return ticks; }
    // The whole wait passes at once, and the counter keeps the sum that a test can check.
    void sleepFor(quint32 ms) override { ticks += ms; }
    quint32 ticks = 0;
};

} // namespace

class TestLoopSelectors : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parallelLatchesTheLoop_data()
    {
        QTest::addColumn<QString>("overrideAddress");
        QTest::addColumn<int>("loop");
        QTest::addColumn<int>("base");
        QTest::newRow("standard base, loop 1") << QString() << 1 << 0x378;
        QTest::newRow("standard base, loop 8") << QString() << 8 << 0x378;
        QTest::newRow("override in lower case") << u"3bc"_s << 5 << 0x3BC;
        // The control register lies two above the base: FFFDh + 2 = FFFFh, the last I/O port there
        // is.
        QTest::newRow("highest override") << u"FFFD"_s << 2 << 0xFFFD;
    }
    void parallelLatchesTheLoop()
    {
        QFETCH(QString, overrideAddress);
        QFETCH(int, loop);
        QFETCH(int, base);
        RecordingOutput out;
        QStringList log;
        ParallelLoopSelector selector(out, overrideAddress, 0x378, [&](const QString &l) { log << l; });
        selector.select(loop);
        // For loop 5 at 3BCh this is 0 to 3BEh, 4 to 3BCh, 1 to 3BEh: the data value is changed
        // between the two control writes.
        QCOMPARE(out.writes, (QList<Write>{{base + 2, 0}, {base, loop - 1}, {base + 2, 1}}));
        QCOMPARE(log, (QStringList{u"Setting Loop Port to %1"_s.arg(loop), u"Loop Port Set to %1"_s.arg(loop)}));
        QVERIFY(selector.switches());
        QCOMPARE(selector.role(), u"port output"_s);
        QCOMPARE(selector.device(), u"/dev/parport9"_s);
    }

    // A refused address or a failed write raises; nothing after it is
    // written, and an address out of range leaves every port untouched.
    void parallelFailures_data()
    {
        QTest::addColumn<QString>("overrideAddress");
        QTest::addColumn<int>("failAt");
        QTest::addColumn<int>("writesMade");
        QTest::newRow("no hexadecimal number") << u"37G"_s << -1 << 0;
        // FFFEh itself is still a valid port, but FFFEh + 2 = 10000h is not. The range has to be
        // checked for both registers before the first write, hence no writes at all.
        QTest::newRow("control register beyond FFFFh") << u"FFFE"_s << -1 << 0;
        // The write of 0 to 37Ah succeeds, then 378h fails; the closing 1 must not follow.
        QTest::newRow("data register write fails") << u"378"_s << 0x378 << 1;
        // 37Ah is the first address written, so nothing is recorded.
        QTest::newRow("latch write fails") << u"378"_s << 0x37A << 0;
    }
    void parallelFailures()
    {
        QFETCH(QString, overrideAddress);
        QFETCH(int, failAt);
        QFETCH(int, writesMade);
        RecordingOutput out;
        out.failAt = failAt;
        QStringList log;
        // The standard base differs from the override on purpose. If the override were ignored,
        // the writes would go to 278h and 27Ah, failAt would not be met, and no exception would
        // come.
        ParallelLoopSelector selector(out, overrideAddress, 0x278, [&](const QString &l) { log << l; });
        QVERIFY_THROWS_EXCEPTION(Exception, selector.select(3));
        QCOMPARE(out.writes.size(), writesMade);
        // The line announcing the attempt may be there, but not the one that reports success.
        QVERIFY(!log.contains(u"Loop Port Set to 3"_s));
    }

    void comSendsTheFrameAndClosesThePort()
    {
        PtyAsCom line(2);
        QVERIFY(line.pty.isValid());
        StillTicks ticks;
        QStringList log;
        int frames = 0;
        // The selector takes ownership of the port, which the test reaches through selector.port()
        // afterwards. The last callback counts the frames.
        ComLoopSelector selector(
            std::make_unique<LoopSerialPort>(ComPortMap(line.dir.path())), u"2"_s, 250, ticks,
            [&](const QString &l) { log << l; }, [&] { ++frames; });

        selector.select(6);
        // Loop 6 goes out as the digit 6, which is 36h, between 02h and 03h.
        QCOMPARE(line.pty.read(3), QByteArray("\x02\x36\x03", 3));
        QVERIFY(!selector.port().Open());
        QCOMPARE(frames, 1);
        // The 250 ms were waited out on the given tick source, not on the real clock.
        QVERIFY(ticks.ticks >= 250u);
        QCOMPARE(log, (QStringList{u"Preparing to set Loop Port to 6"_s, u"Setting Loop Port to 6"_s, u"......... "_s,
                                   u"Com2 Loop Port Set to 6"_s, u"Clear and close Loop Port"_s}));
        QCOMPARE(selector.role(), u"loop port"_s);
        QCOMPARE(selector.device(), u"COM2 "_s + line.pty.slavePath());
    }

    // A COM number with no device behind it: the error names the port, no
    // frame is counted, and the device named is the one that was to be used.
    void comPortThatWillNotOpen()
    {
        ProgramDir dir;
        dir.mapPorts({{4, dir.path() + u"no-such-tty"_s}});
        StillTicks ticks;
        int frames = 0;
        ComLoopSelector selector(
            std::make_unique<LoopSerialPort>(ComPortMap(dir.path())), u"4"_s, 0, ticks, [](const QString &) {},
            [&] { ++frames; });
        const LoopSerialPort &port = selector.port();
        // The opening fails before a frame could be built, so the counter stays at 0 and the port
        // closed.
        QVERIFY_THROWS_EXCEPTION(Exception, selector.select(1));
        QCOMPARE(frames, 0);
        QVERIFY(!port.Open());
        QVERIFY(selector.device().startsWith(u"COM4"_s));
    }

    void noneOnlyLogs()
    {
        QStringList log;
        NoLoopSelector selector([&](const QString &l) { log << l; });
        selector.select(7);
        QCOMPARE(log, QStringList{u"*** LPT/COM Not Active - Loop Not Set ***"_s});
        // With no device behind it, the selector says that it does not switch, and its role and
        // device are empty. Its log line is still written, and select() raises nothing.
        QVERIFY(!selector.switches());
        QVERIFY(selector.role().isEmpty());
        QVERIFY(selector.device().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestLoopSelectors)
#include "tst_loopselectors.moc"
