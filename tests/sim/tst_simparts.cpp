// The simulator's pure parts: fault engine, loop-frame decoder, pump responder,
// I/O-port decoder, PORTS writer, exchange-log line and command line.

#include "ports/comportmap.h"
#include "ports/ioportdevice.h"
#include "sim/iofilewatch.h"
#include "settings/inifile.h"
#include "sim/exchangerecord.h"
#include "sim/faultengine.h"
#include "sim/loopfault.h"
#include "sim/loopframedecoder.h"
#include "sim/parallelportdecoder.h"
#include "sim/portssection.h"
#include "sim/pumpresponder.h"
#include "sim/simoptions.h"
#include "sim/wirepacer.h"
#include "sim/wiretiming.h"
#include "support/programdir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <time.h>
#include <unistd.h>

using RegisterSteps = QList<QPair<int, int>>; // data, control

namespace {
// Holds 00h to FFh once each in rising order, so a byte's index equals its value. Repeated copies
// give a longer input in which all values are equally frequent.
QByteArray allByteValues()
{
    QByteArray b;
    for (int i = 0; i < 256; ++i)
        b.append(char(i));
    return b;
}

// Decoder events as "S5" (loop 5 selected) and "G023100" (garbage bytes in hex).
QString describe(const QList<LoopFrameDecoder::Event> &events)
{
    QStringList out;
    for (const auto &e : events)
        out << (e.kind == LoopFrameDecoder::Event::Selected
                    ? QStringLiteral("S%1").arg(e.loop)
                    : QStringLiteral("G") + QString::fromLatin1(e.bytes.toHex()));
    return out.join(u' ');
}

// The pacer tests compute their due times from this clock and stamp arrivals with it too, so the
// two can be compared directly and a change of the wall clock does not disturb them.
std::int64_t monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Reads a pipe until `count` bytes came or the time is up; the monotonic
// time each read returned is kept per byte.
QByteArray readTimed(int fd, int count, int timeoutMs, std::vector<std::int64_t> *at)
{
    QByteArray got;
    const std::int64_t end = monotonicNs() + std::int64_t(timeoutMs) * 1000000;
    // The end time is fixed once before the loop, so the limit covers the whole call and not each
    // wait. A read can bring up to 256 bytes, so the result may hold more than `count`.
    while (got.size() < count) {
        const std::int64_t left = end - monotonicNs();
        if (left <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        // The division cuts off part of a millisecond. Adding 1 keeps the last wait from becoming
        // poll(0), which would spin until the end time. A timeout or an interrupted poll goes back
        // to the check of the time left.
        if (::poll(&p, 1, int(left / 1000000) + 1) <= 0)
            continue;
        char buf[256];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // Taken after the read, so a stamp is no earlier than the moment its byte was written.
        // Bytes that come in one read share the stamp, which keeps `at` the same length as the
        // returned data.
        const std::int64_t now = monotonicNs();
        for (ssize_t i = 0; i < n; ++i)
            at->push_back(now);
        if (n > 0)
            got.append(buf, n);
    }
    return got;
}

// Builds a register image with one byte for each port address from 0 to 65535, zero except where a
// pair sets it. The address is the index, so {888, 2} puts 2 at offset 888; if an address is given
// twice, the later pair wins.
QByteArray image(QList<QPair<int, quint8>> bytes)
{
    QByteArray img(65536, '\0');
    for (const auto &[at, value] : bytes)
        img[at] = char(value);
    return img;
}
} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills a table, and the slot
// with the same name before the suffix then runs once per row and fetches its columns by name, so
// column names and types must match in both. The tests build their own objects and directories,
// which lets them run singly or in another order.
class TestSimParts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void faultEngine_sameSeedSameFaults();
    void faultEngine_extremeShares_data();
    void faultEngine_extremeShares();
    void faultEngine_sharesHoldOverManyBytes();
    void faultEngine_zeroShareDrawsNothing();
    void loopFault_parse_data();
    void loopFault_parse();
    void loopFault_replacesNamedSharesOnly();

    void frameDecoder_validFrames_data();
    void frameDecoder_validFrames();
    void frameDecoder_chunks_data();
    void frameDecoder_chunks();
    void frameDecoder_unfinishedFrameIsGarbageOnFlush();

    void pump_reply_data();
    void pump_reply();
    void pump_window_data();
    void pump_window();
    void pump_cycle();
    void pump_parse();

    void parallel_sequences_data();
    void parallel_sequences();

    void ioFile_standIn_data();
    void ioFile_standIn();

    void ports_keepsEveryOtherLine_data();
    void ports_keepsEveryOtherLine();
    void ports_createsMissingFileAndToolReadsIt();
    void ports_writesTheFileFoundInAnotherCase();
    void ports_refusesWhatIsNoFile();
    void ports_waitsForTheLock();
    void ports_andToolWritingAtOnce();

    void exchangeLine();
    void exchangeLineOnTheWire();

    void wire_characterTime_data();
    void wire_characterTime();
    void wire_echoOfABlockEndsOneCharacterAfterIt();
    void wire_writeWhileTheLineIsBusyQueuesBehind();
    void wire_usbLatencyHandsOverOnItsTicks();
    void wire_answerFollowsTheRequest();
    void pacer_writesNoByteBeforeItIsDue();
    void pacer_cutsWhatWasTimedAtAnotherRate();

    void options_data();
    void options();
};

// Two engines with seed 42 have to agree in output and counts, while seed 43 has to give something
// else. With 2048 bytes at 30 and 20 percent, two different seeds are very unlikely to give the
// same output by chance.
void TestSimParts::faultEngine_sameSeedSameFaults()
{
    const QByteArray in = allByteValues().repeated(8);
    const FaultSettings f{30, 20, false};
    FaultEngine a(42), b(42), c(43);
    const auto ra = a.apply(in, f);
    const auto rb = b.apply(in, f);
    const auto rc = c.apply(in, f);
    QCOMPARE(ra.out, rb.out);
    QCOMPARE(ra.dropped, rb.dropped);
    QCOMPARE(ra.corrupted, rb.corrupted);
    QVERIFY(ra.out != rc.out);
    // A byte counts as dropped, corrupted or unchanged, and as just one of them, so the three add
    // up to the input. Dropping is what shortens the output; corruption replaces a byte in place.
    QCOMPARE(ra.dropped + ra.corrupted + ra.unchanged, int(in.size()));
    QCOMPARE(ra.out.size(), in.size() - ra.dropped);
}

void TestSimParts::faultEngine_extremeShares_data()
{
    QTest::addColumn<double>("drop");
    QTest::addColumn<double>("corrupt");
    QTest::newRow("clean passes every byte") << 0.0 << 0.0;
    QTest::newRow("drop 100 leaves nothing") << 100.0 << 0.0;
    QTest::newRow("corrupt 100 changes every byte") << 0.0 << 100.0;
    QTest::newRow("drop wins over corrupt") << 100.0 << 100.0;
}

void TestSimParts::faultEngine_extremeShares()
{
    QFETCH(double, drop);
    QFETCH(double, corrupt);
    const QByteArray in = allByteValues();
    // Shares of 0 and 100 percent must not depend on the random draws, so several seeds have to
    // give the same outcome.
    for (quint64 seed : {1ull, 2ull, 99ull}) {
        FaultEngine engine(seed);
        const auto r = engine.apply(in, FaultSettings{drop, corrupt, false});
        // The drop share is looked at first because one row sets both shares to 100. Nothing is
        // left to corrupt there, so an empty output with 256 drops is expected.
        if (drop >= 100) {
            QVERIFY(r.out.isEmpty());
            QCOMPARE(r.dropped, 256);
        } else if (corrupt >= 100) {
            QCOMPARE(r.out.size(), in.size());
            QCOMPARE(r.corrupted, 256);
            // Corruption has to yield a different value and not just a random one, which could
            // match the original. The input covers all 256 values, so a value that maps to itself
            // would show up here.
            for (int i = 0; i < 256; ++i)
                QVERIFY2(r.out.at(i) != in.at(i), qPrintable(QStringLiteral("byte %1 came back unchanged").arg(i)));
        } else {
            QCOMPARE(r.out, in);
        }
    }
}

void TestSimParts::faultEngine_sharesHoldOverManyBytes()
{
    const QByteArray in = allByteValues().repeated(80); // 20480 bytes
    FaultEngine engine(7);
    const auto r = engine.apply(in, FaultSettings{25, 10, false});
    // A quarter of 20480 bytes is 5120, and the limits allow about 4710 to 5530. That is more than
    // six standard deviations either way, and the fixed seed makes the result the same on each
    // run.
    QVERIFY2(r.dropped > 0.23 * in.size() && r.dropped < 0.27 * in.size(), QByteArray::number(r.dropped));
    // Corruption is drawn among the bytes that were not dropped.
    const double kept = in.size() - r.dropped;
    // With about 15360 bytes kept, some 1536 corrupted ones are expected, and the limits allow
    // roughly 1229 to 1843.
    QVERIFY2(r.corrupted > 0.08 * kept && r.corrupted < 0.12 * kept, QByteArray::number(r.corrupted));

    // Without drops, the changed positions are exactly the ones counted.
    FaultEngine again(7);
    // A drop share of 0 keeps input and output the same length, so index i means the same byte in
    // both and the changed ones can be counted by comparing.
    const auto c = again.apply(in, FaultSettings{0, 10, false});
    int differ = 0;
    for (qsizetype i = 0; i < in.size(); ++i)
        differ += c.out.at(i) != in.at(i);
    QCOMPARE(differ, c.corrupted);
}

void TestSimParts::faultEngine_zeroShareDrawsNothing()
{
    // A clean stretch must not shift the faults that follow it, or a repeat run
    // with the same seed would not repeat when only the clean traffic differs.
    const QByteArray in = allByteValues();
    FaultEngine a(5), b(5);
    // These calls go to `a` alone. If a share of 0 or 100 used up a random number, `a` would be
    // ahead of `b` at the last comparison and the two outputs would differ.
    a.apply(in, FaultSettings{});
    QVERIFY(!a.chance(0));
    QVERIFY(a.chance(100));
    QCOMPARE(a.apply(in, FaultSettings{40, 40, false}).out, b.apply(in, FaultSettings{40, 40, false}).out);
}

// Rows with ok set to false carry filler in the other columns; the test returns before it fetches
// them.
void TestSimParts::loopFault_parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("loop");
    QTest::addColumn<double>("drop"); // -1: not named
    QTest::addColumn<double>("corrupt"); // -1: not named
    QTest::addColumn<bool>("silent");
    QTest::newRow("drop") << u"5:drop=30"_qs << true << 5 << 30.0 << -1.0 << false;
    QTest::newRow("corrupt and silent") << u"3:corrupt=2.5,silent"_qs << true << 3 << -1.0 << 2.5 << true;
    QTest::newRow("all three") << u"8:drop=1,corrupt=2,silent"_qs << true << 8 << 1.0 << 2.0 << true;
    QTest::newRow("no loop") << u"drop=30"_qs << false << 0 << 0.0 << 0.0 << false;
    QTest::newRow("loop not a number") << u"x:drop=3"_qs << false << 0 << 0.0 << 0.0 << false;
    // A loop number with nothing after the colon is refused, since it would name a loop without
    // changing anything for it.
    QTest::newRow("no fault") << u"5:"_qs << false << 0 << 0.0 << 0.0 << false;
    QTest::newRow("share above 100") << u"5:drop=101"_qs << false << 0 << 0.0 << 0.0 << false;
    QTest::newRow("share missing") << u"5:drop="_qs << false << 0 << 0.0 << 0.0 << false;
    QTest::newRow("unknown fault") << u"5:loud"_qs << false << 0 << 0.0 << 0.0 << false;
}

void TestSimParts::loopFault_parse()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QString error;
    const auto f = LoopFault::parse(text, &error);
    QCOMPARE(f.has_value(), ok);
    if (!ok) {
        // The message has to quote the whole argument as it was given, so that the user can tell
        // which of several loop faults was refused.
        QVERIFY(error.contains(text));
        return;
    }
    QFETCH(int, loop);
    QFETCH(double, drop);
    QFETCH(double, corrupt);
    QFETCH(bool, silent);
    QCOMPARE(f->loop, loop);
    // An absent share becomes -1 here, a value outside 0 to 100, so "not named" stays distinct
    // from a share named as 0.
    QCOMPARE(f->dropPercent.value_or(-1), drop);
    QCOMPARE(f->corruptPercent.value_or(-1), corrupt);
    QCOMPARE(f->silent, silent);
}

// A loop fault overrides the global settings just where it names something. With global shares of
// 10 and 20, "5:drop=50" yields 50 and 20: the drop share is replaced and the corrupt share
// carried over.
void TestSimParts::loopFault_replacesNamedSharesOnly()
{
    const FaultSettings global{10, 20, false};
    const FaultSettings s = LoopFault::parse(u"5:drop=50"_qs, nullptr)->applyTo(global);
    QCOMPARE(s.dropPercent, 50.0);
    QCOMPARE(s.corruptPercent, 20.0);
    QVERIFY(!s.silent);
    QVERIFY(LoopFault::parse(u"5:silent"_qs, nullptr)->applyTo(global).silent);
    // Silence can be switched on by a loop fault but not off: "5:drop=0" does not mention it, so
    // the global silence stays. The named 0 is a real value here and not the same as leaving the
    // share out.
    QVERIFY(LoopFault::parse(u"5:drop=0"_qs, nullptr)->applyTo(FaultSettings{0, 0, true}).silent);
}

void TestSimParts::frameDecoder_validFrames_data()
{
    QTest::addColumn<int>("n");
    for (int n = 0; n <= 9; ++n)
        QTest::addRow("loop %d", n) << n;
}

void TestSimParts::frameDecoder_validFrames()
{
    QFETCH(int, n);
    LoopFrameDecoder d;
    // A frame is 02h, one ASCII digit and 03h, so loop 5 is 02 35 03. The digit is appended as a
    // separate array because it depends on the row.
    const QByteArray frame{"\x02" + QByteArray(1, char(0x30 + n)) + "\x03"};
    const auto events = d.feed(frame);
    QCOMPARE(describe(events), QStringLiteral("S%1").arg(n));
    // The event also carries the raw bytes of its frame. QCOMPARE leaves the function on a
    // mismatch, so this line runs with exactly one event in the list and constFirst() has
    // something to return.
    QCOMPARE(events.constFirst().bytes, frame);
    QVERIFY(!d.hasPartial());
}

// Each row lists the byte chunks as separate reads would deliver them, followed by the events
// expected from all of them together. A frame may be cut at any point, so the decoder must keep
// its place between two calls of feed().
void TestSimParts::frameDecoder_chunks_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QString>("events");
    using L = QList<QByteArray>;
    QTest::newRow("split in three") << L{"\x02", "\x35", "\x03"} << u"S5"_qs;
    QTest::newRow("split after two") << L{"\x02\x37", "\x03"} << u"S7"_qs;
    QTest::newRow("two frames in one read") << L{"\x02\x31\x03\x02\x38\x03"} << u"S1 S8"_qs;
    QTest::newRow("garbage before a frame") << L{"A\x02\x33\x03"} << u"G41 S3"_qs;
    // The length is given because the data ends in 00h, which a plain string constructor would
    // take as the terminator. The third byte is not 03h, so the started frame becomes garbage
    // together with it.
    QTest::newRow("loop 10 as the tool sends it") << L{QByteArray("\x02\x31\x00", 3)} << u"G023100"_qs;
    QTest::newRow("loop 12 as the tool sends it") << L{QByteArray("\x02\x31\x20", 3)} << u"G023120"_qs;
    // The second 02h starts a new frame and the first one is given up as garbage. Losing both
    // would miss the valid 02 34 03 that follows.
    QTest::newRow("repeated start byte") << L{"\x02\x02\x34\x03"} << u"G02 S4"_qs;
    QTest::newRow("digit without start") << L{"\x35\x03"} << u"G3503"_qs;
    // A start byte is accepted in the middle of a frame too: 02 31 is reported as garbage, and 02
    // 32 03 then selects loop 2.
    QTest::newRow("new frame inside a frame") << L{"\x02\x31\x02\x32\x03"} << u"G0231 S2"_qs;
    QTest::newRow("not a digit") << L{"\x02\x3a\x03"} << u"G023a03"_qs;
    // FFh and 00h are garbage at once, but the trailing 02h may open a frame and is held back. The
    // second chunk completes it, so the 02h must not appear among the garbage bytes.
    QTest::newRow("garbage then split frame") << L{QByteArray("\xff\x00\x02", 3), "\x36\x03"} << u"Gff00 S6"_qs;
    // In rising order 02h is followed by 03h and the digits follow 2Fh, so no valid frame occurs
    // and all 256 bytes have to come back as garbage in their original order.
    QTest::newRow("every byte value") << L{allByteValues()} << u"G"_qs + QString::fromLatin1(allByteValues().toHex());
}

void TestSimParts::frameDecoder_chunks()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QString, events);
    LoopFrameDecoder d;
    QList<LoopFrameDecoder::Event> all;
    for (const QByteArray &c : chunks)
        all += d.feed(c);
    // Bytes of a frame still open after the last chunk are held inside the decoder. Without the
    // flush they would be missing from the events.
    all += d.flush();
    // Adjacent garbage of separate reads is reported per read; join it to compare.
    QString got = describe(all);
    got.replace(QStringLiteral(" G"), QStringLiteral("G"));
    QString want = events;
    want.replace(QStringLiteral(" G"), QStringLiteral("G"));
    QCOMPARE(got, want);
}

void TestSimParts::frameDecoder_unfinishedFrameIsGarbageOnFlush()
{
    LoopFrameDecoder d;
    // A frame that may still be completed yields no event yet; hasPartial() is the sign that bytes
    // are waiting. The flush hands them out once, so a second flush has nothing to give.
    QVERIFY(d.feed("\x02\x36").isEmpty());
    QVERIFY(d.hasPartial());
    QCOMPARE(describe(d.flush()), u"G0236"_qs);
    QVERIFY(!d.hasPartial());
    QVERIFY(d.flush().isEmpty());
    QCOMPARE(describe(d.feed("\x03")), u"G03"_qs); // the frame's end alone is garbage now
}

// The reply is the pump number followed by a status byte: the number plus 60h for idle, 70h for
// call, 80h for auth and 90h for busy. Pump 8 on call therefore answers 08 78. "Auth" and "BUSY"
// also show that state names are read without regard to case.
void TestSimParts::pump_reply_data()
{
    QTest::addColumn<int>("pump");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("pump 8 idle") << 8 << u"idle"_qs << QByteArray("\x08\x68");
    QTest::newRow("pump 8 call") << 8 << u"call"_qs << QByteArray("\x08\x78");
    QTest::newRow("pump 8 auth") << 8 << u"Auth"_qs << QByteArray("\x08\x88");
    QTest::newRow("pump 8 busy") << 8 << u"BUSY"_qs << QByteArray("\x08\x98");
    // The first byte is 00h, so the length has to be given or the array would be empty.
    QTest::newRow("pump 0 idle") << 0 << u"idle"_qs << QByteArray("\x00\x60", 2);
    // 80h plus 90h is 110h; the status is a single byte, so the carry is lost and 10h remains.
    QTest::newRow("pump 80h busy wraps") << 0x80 << u"busy"_qs << QByteArray("\x80\x10");
}

void TestSimParts::pump_reply()
{
    QFETCH(int, pump);
    QFETCH(QString, state);
    QFETCH(QByteArray, reply);
    const auto s = PumpResponder::parseState(state);
    QVERIFY(s);
    QCOMPARE(PumpResponder::reply(quint8(pump), *s), reply);
}

// Both ends of the window belong to it: 5700 and 5800 are answered, 5699 and 5801 are not. A
// window may also consist of one rate, and then 5779 is refused although it is close to 5787.
void TestSimParts::pump_window_data()
{
    QTest::addColumn<QString>("window"); // empty: none
    QTest::addColumn<int>("baud");
    QTest::addColumn<bool>("answers");
    QTest::newRow("no window") << QString() << 9600 << true;
    QTest::newRow("below") << u"5700-5800"_qs << 5699 << false;
    QTest::newRow("low edge") << u"5700-5800"_qs << 5700 << true;
    QTest::newRow("the tool's default rate") << u"5700-5800"_qs << 5787 << true;
    QTest::newRow("high edge") << u"5700-5800"_qs << 5800 << true;
    QTest::newRow("above") << u"5700-5800"_qs << 5801 << false;
    QTest::newRow("single rate") << u"5787-5787"_qs << 5779 << false;
}

void TestSimParts::pump_window()
{
    QFETCH(QString, window);
    QFETCH(int, baud);
    QFETCH(bool, answers);
    PumpResponder p;
    p.setPumps({8});
    // The row without a window leaves the responder as constructed, which has to accept the rate
    // it is asked about.
    if (!window.isEmpty()) {
        const auto w = PumpResponder::parseWindow(window);
        QVERIFY(w);
        p.setWindow(w);
    }
    QVERIFY(p.isPump(8));
    QVERIFY(!p.isPump(9));
    QCOMPARE(p.inWindow(baud), answers);
}

// The state is worked out from the time passed since setState(), one step for each full cycle
// period, in the order idle, call, auth, busy and back to idle. No timer is involved, so the test
// simply passes in the times it wants, in milliseconds.
void TestSimParts::pump_cycle()
{
    PumpResponder p;
    using S = PumpResponder::State;
    p.setState(S::Busy, 1000);
    QCOMPARE(p.stateAt(999999), S::Busy); // no cycle: still
    p.setCycleMs(500);
    p.setState(S::Idle, 1000);
    QCOMPARE(p.stateAt(1000), S::Idle);
    // 499 ms after the start the first period is not yet full; at 1500 it is, and the state moves
    // on.
    QCOMPARE(p.stateAt(1499), S::Idle);
    QCOMPARE(p.stateAt(1500), S::Call);
    QCOMPARE(p.stateAt(2000), S::Auth);
    QCOMPARE(p.stateAt(2500), S::Busy);
    // From 1000 to 3000 are four periods of 500 ms, which lead once round to idle.
    QCOMPARE(p.stateAt(3000), S::Idle);
    // Setting a state also restarts the period. Counted from 3100 the next step falls at 3600;
    // counted from the earlier start at 1000 it would have come at 3500.
    p.setState(S::Busy, 3100);
    QCOMPARE(p.stateAt(3100), S::Busy);
    QCOMPARE(p.stateAt(3600), S::Idle);
}

void TestSimParts::pump_parse()
{
    QVERIFY(!PumpResponder::parseState(u"idel"_qs));
    // The refused windows are one with its ends swapped, a single number, one without numbers, one
    // starting at 0 and one with three parts.
    for (const QString &bad : {u"5800-5700"_qs, u"5700"_qs, u"a-b"_qs, u"0-10"_qs, u"1-2-3"_qs})
        QVERIFY2(!PumpResponder::parseWindow(bad), qPrintable(bad));
    const auto w = PumpResponder::parseWindow(u"5700-5800"_qs);
    QCOMPARE(w->low, 5700);
    QCOMPARE(w->high, 5800);
}

void TestSimParts::parallel_sequences_data()
{
    // Each step is an image state (registers at 888 and 890) seen by one update;
    // the expected column lists the loops reported at each step ("-" for none).
    QTest::addColumn<RegisterSteps>("steps");
    QTest::addColumn<QStringList>("reports");
    using P = RegisterSteps;
    // The loop is the data value plus 1, and it is reported once control reads 1. Data 4 with
    // control 0 therefore reports nothing, and the change of control to 1 then reports loop 5.
    QTest::newRow("three writes seen one by one")
        << P{{0, 0}, {4, 0}, {4, 1}} << QStringList{u"-"_qs, u"-"_qs, u"5"_qs};
    QTest::newRow("three writes seen at once") << P{{2, 1}} << QStringList{u"3"_qs};
    // Control reads 1 in both images because its short drop to 0 fell between two looks. The
    // changed data value alone has to be enough to report loop 7.
    QTest::newRow("next loop seen at once") << P{{2, 1}, {6, 1}} << QStringList{u"3"_qs, u"7"_qs};
    QTest::newRow("last two writes seen at once")
        << P{{2, 1}, {2, 0}, {5, 1}} << QStringList{u"3"_qs, u"-"_qs, u"6"_qs};
    // The data stays at 2, so the control value seen at 0 in between is the sole sign that loop 3
    // was selected a second time.
    QTest::newRow("same loop again, control seen low")
        << P{{2, 1}, {2, 0}, {2, 1}} << QStringList{u"3"_qs, u"-"_qs, u"3"_qs};
    QTest::newRow("first loop on a fresh file") << P{{0, 1}} << QStringList{u"1"_qs};
    QTest::newRow("data alone while control low") << P{{3, 0}, {4, 0}} << QStringList{u"-"_qs, u"-"_qs};
    // Data 255 plus 1 gives 256: the sum is not cut to a byte, so this does not turn into loop 0.
    QTest::newRow("loop 0 puts FFh on the data lines") << P{{255, 1}} << QStringList{u"256"_qs};
    // Control 7 has its lowest bit set just as 1 has, yet it must not report a loop, so the value
    // as a whole counts.
    QTest::newRow("other control values") << P{{1, 7}, {1, 2}} << QStringList{u"-"_qs, u"-"_qs};
    QTest::newRow("nothing changed") << P{{0, 0}} << QStringList{u"-"_qs};
}

void TestSimParts::parallel_sequences()
{
    QFETCH(RegisterSteps, steps);
    QFETCH(QStringList, reports);
    // Three bases are watched, and the last one is the highest address: its control register at
    // base plus 2 would lie behind the end of the 65536-byte image.
    ParallelPortDecoder d({888, 632, 0xFFFF});
    // Priming records the starting image without reporting anything. The first step is then
    // compared with all zeros, which is why the row {0, 0} counts as no change.
    d.prime(image({}));
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const auto [data, control] = steps.at(i);
        // Base 632 and the out-of-range base see nothing; a write elsewhere changes nothing.
        const auto found = d.update(image({{888, quint8(data)}, {890, quint8(control)}, {100, quint8(i)}}));
        QStringList got;
        for (const auto &s : found) {
            QCOMPARE(s.base, 888);
            QCOMPARE(int(s.data), data);
            got << QString::number(s.loop);
        }
        // An update may report several loops, joined here with commas, so a duplicate report such
        // as "3,3" does not pass for "3".
        QCOMPARE(got.isEmpty() ? u"-"_qs : got.join(u','), reports.at(i));
    }
}

void TestSimParts::ioFile_standIn_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("taken");
    QTest::newRow("missing: made and marked") << u"missing"_qs << true;
    QTest::newRow("a stand-in already: taken up as it is") << u"standin"_qs << true;
    QTest::newRow("zero-filled without the mark") << u"unmarked"_qs << false;
    QTest::newRow("short file: left short") << u"short"_qs << false;
    QTest::newRow("dangling link: nothing made behind it") << u"dangling"_qs << false;
}

void TestSimParts::ioFile_standIn()
{
    QFETCH(QString, kind);
    QFETCH(bool, taken);
    ProgramDir dir;
    const QString path = dir.filePath(u"io.bin"_qs);
    QByteArray before;
    if (kind == u"standin"_qs) {
        before = IoPortDevice::newStandIn();
        before[890] = char(1);
    } else if (kind == u"unmarked"_qs) {
        // Right size and all zeros, but not made by newStandIn(): size and content must not be
        // taken as proof that the file belongs to the simulator.
        before = QByteArray(65536, '\0');
    } else if (kind == u"short"_qs) {
        before = QByteArray("not ports\n");
    }
    // `before` stays empty for the missing file and for the dangling link, and then no file is
    // made in advance.
    if (!before.isEmpty())
        dir.writeFile(u"io.bin"_qs, before);
    // The link's target does not exist. Opening the path with a create flag would make
    // elsewhere.bin, which the check after the refusal looks for.
    if (kind == u"dangling"_qs)
        QVERIFY(QFile::link(dir.filePath(u"elsewhere.bin"_qs), path));

    IoFileWatch watch(path, {888});
    QString error;
    QCOMPARE(watch.start(&error), taken);
    if (!taken) {
        QVERIFY2(error.contains(u"zqx-sim"_qs), qPrintable(error));
        // A refused file must keep its content to the byte, since it may belong to something else.
        QCOMPARE(dir.readFile(u"io.bin"_qs), before);
        QVERIFY(!QFileInfo::exists(dir.filePath(u"elsewhere.bin"_qs)));
        return;
    }
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // What the simulator makes is what the tool's port layer writes into.
    QCOMPARE(dir.readFile(u"io.bin"_qs), kind == u"missing"_qs ? IoPortDevice::newStandIn() : before);
    // The offset in the file is the port address itself, so a write to port 888 has to change byte
    // 888.
    IoPortDevice(path).write(888, 0x42);
    QCOMPARE(quint8(dir.readFile(u"io.bin"_qs).at(888)), quint8(0x42));
}

void TestSimParts::ports_keepsEveryOtherLine_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after"); // with COM1=/dev/pts/4 and IOPorts=/tmp/io.bin set

    // COM1 exists and is changed where it stands. IOPorts is new and goes behind the last key of
    // the section, ahead of the blank line and the comment that lead on to [Z].
    QTest::newRow("sections, comments and order") << QByteArray("; settings of the bench\n"
                                                                "[MAIN]\n"
                                                                "; last test port\n"
                                                                "Comm=3\n"
                                                                "\n"
                                                                "[PORTS]\n"
                                                                "COM1=/dev/ttyS0\n"
                                                                "; a spare\n"
                                                                "COM7=/dev/ttyUSB3\n"
                                                                "\n"
                                                                "; the end\n"
                                                                "[Z]\n"
                                                                "b=2\n")
                                                  << QByteArray("; settings of the bench\n"
                                                                "[MAIN]\n"
                                                                "; last test port\n"
                                                                "Comm=3\n"
                                                                "\n"
                                                                "[PORTS]\n"
                                                                "COM1=/dev/pts/4\n"
                                                                "; a spare\n"
                                                                "COM7=/dev/ttyUSB3\n"
                                                                "IOPorts=/tmp/io.bin\n"
                                                                "\n"
                                                                "; the end\n"
                                                                "[Z]\n"
                                                                "b=2\n");
    // Without a [PORTS] section a new one goes to the end, set off by a blank line. The line
    // without an equals sign and the second Baud are kept, as the writer touches just its own
    // keys.
    QTest::newRow("note line and a duplicate of the tool's")
        << QByteArray("[MAIN]\nremember: 9600 for the old units\nBaud=57600\nBaud=9600\n")
        << QByteArray("[MAIN]\nremember: 9600 for the old units\nBaud=57600\nBaud=9600\n\n[PORTS]\nCOM1=/dev/pts/4\n"
                      "IOPorts=/tmp/io.bin\n");
    // Added lines, including the blank one, take over the file's CR LF ends.
    QTest::newRow("Windows line ends") << QByteArray("[MAIN]\r\nBaud=9600\r\n")
                                       << QByteArray("[MAIN]\r\nBaud=9600\r\n\r\n[PORTS]\r\nCOM1=/dev/pts/4\r\n"
                                                     "IOPorts=/tmp/io.bin\r\n");
    // QByteArrayLiteral takes its size from the literal, so the NUL inside the A line does not end
    // the data. The lone CR before [PORTS] has to count as a line end, or the section would not be
    // found and a second one would be added.
    QTest::newRow("mixed line ends, CR CR LF, NUL bytes")
        << QByteArrayLiteral("[MAIN]\r\r\nA=1\0x\nB=2\r[PORTS]\r\nCOM1=/dev/a\n")
        << QByteArrayLiteral("[MAIN]\r\r\nA=1\0x\nB=2\r[PORTS]\r\nCOM1=/dev/pts/4\nIOPorts=/tmp/io.bin\n");
    // Section and key match without regard to case. The first com1 keeps its spelling but loses
    // the spaces around the equals sign, and the later COM1 stays as it is.
    QTest::newRow("duplicate in PORTS: the first one is the tool's")
        << QByteArray("[ports]\ncom1 = /dev/a\nCOM1=/dev/b\n") << QByteArray("[ports]\ncom1=/dev/pts/4\nCOM1=/dev/b\nIOPorts=/tmp/io.bin\n");
    // IOPorts is found in the second [PORTS] and replaced there. COM1 is in neither, so it is
    // added at the end of the first one.
    QTest::newRow("repeated section") << QByteArray("[PORTS]\nCOM2=x\n[MAIN]\nA=1\n[PORTS]\nIOPorts=/old\n")
                                      << QByteArray("[PORTS]\nCOM2=x\nCOM1=/dev/pts/4\n[MAIN]\nA=1\n[PORTS]\nIOPorts=/tmp/io.bin\n");
    QTest::newRow("UTF-8 signature") << QByteArray("\xEF\xBB\xBF[MAIN]\nCity=K\xC3\xB6ln\n")
                                     << QByteArray("\xEF\xBB\xBF[MAIN]\nCity=K\xC3\xB6ln\n\n[PORTS]\nCOM1=/dev/pts/4\n"
                                                   "IOPorts=/tmp/io.bin\n");
}

void TestSimParts::ports_keepsEveryOtherLine()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    ProgramDir dir;
    dir.writeFile(u"Vodrik2.INI"_qs, before);
    QString error;
    const PortsKeys keys{{u"COM1"_qs, u"/dev/pts/4"_qs}, {u"IOPorts"_qs, u"/tmp/io.bin"_qs}};
    QVERIFY2(writePortsSection(dir.filePath(u"Vodrik2.INI"_qs), keys, &error), qPrintable(error));
    QCOMPARE(dir.readFile(u"Vodrik2.INI"_qs), after);
    // Nothing left beside it but the lock file: the temporary file was renamed.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), (QStringList{u"Vodrik2.INI"_qs, u"Vodrik2.INI.lock"_qs}));
    // The port map is the tool's own reader, so this shows that it picks the line which was
    // written. In the row with two COM1 lines it would return /dev/b if it took the last one.
    const ComPortMap map(dir.path());
    QCOMPARE(map.devicePath(1), u"/dev/pts/4"_qs);
    QCOMPARE(map.ioPortDevice(), u"/tmp/io.bin"_qs);
    // Writing again changes nothing more.
    QVERIFY(writePortsSection(dir.filePath(u"Vodrik2.INI"_qs), keys, &error));
    QCOMPARE(dir.readFile(u"Vodrik2.INI"_qs), after);
}

void TestSimParts::ports_createsMissingFileAndToolReadsIt()
{
    ProgramDir dir;
    QString error;
    QVERIFY2(writePortsSection(dir.filePath(u"Vodrik2.INI"_qs),
                               {{u"COM3"_qs, u"/dev/pts/9"_qs}, {u"IOPorts"_qs, u"/tmp/x y.bin"_qs}}, &error),
             qPrintable(error));
    // In a new file the section starts on the first line, with no blank line before it as there is
    // after existing content. The space in the path is written as it is, without quotes.
    QCOMPARE(dir.readFile(u"Vodrik2.INI"_qs), QByteArray("[PORTS]\nCOM3=/dev/pts/9\nIOPorts=/tmp/x y.bin\n"));
    const ComPortMap map(dir.path());
    QCOMPARE(map.devicePath(3), u"/dev/pts/9"_qs);
    QCOMPARE(map.ioPortDevice(), u"/tmp/x y.bin"_qs);
    QCOMPARE(portsSectionText({{u"COM3"_qs, u"/dev/pts/9"_qs}}), u"[PORTS]\nCOM3=/dev/pts/9\n"_qs);

    // A settings file that cannot be replaced is reported, not half written.
    QVERIFY(!writePortsSection(dir.filePath(u"missing-dir/Vodrik2.INI"_qs), {{u"COM1"_qs, u"x"_qs}}, &error));
    // The directory does not exist, so neither a lock file nor a temporary file can be made there.
    // The caller has to get a reason along with the false result.
    QVERIFY(!error.isEmpty());
}

void TestSimParts::ports_writesTheFileFoundInAnotherCase()
{
    ProgramDir dir;
    dir.writeFile(u"VODRIK2.INI"_qs, "[MAIN]\nBaud=9600\n");
    QString error;
    QVERIFY2(writePortsSection(dir.filePath(u"Vodrik2.INI"_qs), {{u"COM1"_qs, u"/dev/pts/1"_qs}}, &error),
             qPrintable(error));
    QCOMPARE(dir.readFile(u"VODRIK2.INI"_qs), QByteArray("[MAIN]\nBaud=9600\n\n[PORTS]\nCOM1=/dev/pts/1\n"));
    // On a file system that tells upper from lower case, writing to the name as given would leave
    // two settings files side by side, with the port lines in one and the settings in the other.
    QVERIFY(!QFile::exists(dir.filePath(u"Vodrik2.INI"_qs)));
}

void TestSimParts::ports_refusesWhatIsNoFile()
{
    ProgramDir dir;
    const QString fifo = dir.filePath(u"Vodrik2.INI"_qs);
    // A plain open of a FIFO for reading waits until some process opens it for writing. The writer
    // must notice the file type without getting stuck there, or this test would hang instead of
    // failing.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0666), 0);
    QString error;
    QVERIFY(!writePortsSection(fifo, {{u"COM1"_qs, u"/dev/pts/1"_qs}}, &error));
    QVERIFY2(error.contains(u"not a regular file"_qs), qPrintable(error));
}

void TestSimParts::ports_waitsForTheLock()
{
    // The tool holds the settings file's lock: the simulator writes only
    // after it is released.
    ProgramDir dir;
    dir.writeFile(u"Vodrik2.INI"_qs, "[MAIN]\nBaud=9600\n");
    // flock() locks belong to the open file and not to the process. The writer opens the lock file
    // for itself, so it is held off even though it runs in a thread of this same process.
    const int held = ::open(QFile::encodeName(dir.filePath(u"Vodrik2.INI.lock"_qs)).constData(),
                            O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
    QVERIFY(held >= 0);
    QCOMPARE(::flock(held, LOCK_EX), 0);
    // The writer says on standard error that it waits: that line, not a
    // length of time, tells the test the writer reached the lock.
    int announcements[2];
    QCOMPARE(::pipe2(announcements, O_CLOEXEC), 0);
    // Text buffered before the switch has to go to the real standard error, not into the pipe that
    // is read below.
    std::fflush(stderr);
    // Keeps a second descriptor for the real standard error, because dup2() closes the one it
    // replaces.
    const int savedStderr = ::dup(STDERR_FILENO);
    QVERIFY(savedStderr >= 0);
    ::dup2(announcements[1], STDERR_FILENO);
    QString error;
    bool written = false;
    // The call blocks until the lock is released, and that happens further down in this thread, so
    // it needs a thread of its own.
    std::thread writer(
        [&] { written = writePortsSection(dir.filePath(u"Vodrik2.INI"_qs), {{u"COM1"_qs, u"/dev/pts/1"_qs}}, &error); });
    QByteArray said;
    pollfd readable{announcements[0], POLLIN, 0};
    // Ends with the first full line. The 60 seconds are the limit for a writer that prints
    // nothing; the loop then ends with `said` incomplete, and the check of its text fails instead
    // of the test hanging.
    while (!said.contains('\n') && ::poll(&readable, 1, 60000) == 1) {
        char chunk[256];
        const ssize_t got = ::read(announcements[0], chunk, sizeof chunk);
        if (got <= 0)
            break;
        said.append(chunk, int(got));
    }
    // Must be read while the lock is still held; after close() the writer may replace the file at
    // any moment.
    const QByteArray fileWhileWaiting = dir.readFile(u"Vodrik2.INI"_qs);
    ::close(held);
    // `written` and `error` are plain variables set by the thread, so they may be read after the
    // join and not before.
    writer.join();
    ::dup2(savedStderr, STDERR_FILENO);
    ::close(savedStderr);
    ::close(announcements[0]);
    ::close(announcements[1]);
    // The checks wait until here because a failing one returns at once. Returning earlier would
    // destroy a thread that was not joined, which ends the program, and would leave standard error
    // pointing at the pipe.
    QVERIFY2(said.startsWith("zqx-sim: waiting for the lock on "), said.constData());
    QCOMPARE(fileWhileWaiting, QByteArray("[MAIN]\nBaud=9600\n"));
    QVERIFY2(written, qPrintable(error));
    QCOMPARE(dir.readFile(u"Vodrik2.INI"_qs), QByteArray("[MAIN]\nBaud=9600\n\n[PORTS]\nCOM1=/dev/pts/1\n"));
}

void TestSimParts::ports_andToolWritingAtOnce()
{
    // The tool saves 200 values while the simulator writes its section again
    // and again: nobody's value is lost.
    ProgramDir dir;
    dir.writeFile(u"Vodrik2.INI"_qs, "[MAIN]\nBaud=9600\n");
    QProcess tool;
    // The helper is a separate process, so the lock is tested as it is used between two programs.
    // It gets the directory, the key prefix K and the count, and is expected to leave K0=v0 to
    // K199=v199 under [MAIN].
    tool.start(QStringLiteral(SETTINGS_WRITER), {dir.path(), u"K"_qs, u"200"_qs});
    QVERIFY(tool.waitForStarted());
    // Each round writes another COM number. Repeating one key would hide a lost write, as the next
    // round would put it back.
    for (int i = 1; i <= 60; ++i) {
        QString error;
        QVERIFY2(writePortsSection(dir.filePath(u"Vodrik2.INI"_qs), {{u"COM%1"_qs.arg(i), u"/dev/pts/%1"_qs.arg(i)}},
                                   &error),
                 qPrintable(error));
    }
    QVERIFY(tool.waitForFinished(240000));
    QVERIFY2(tool.exitCode() == 0, tool.readAllStandardError().constData());
    // Both sides read the file, change it and replace it as a whole. If one started from a copy
    // taken before the other's save, that save would be missing from the 60 ports or the 200
    // values checked here.
    const ComPortMap map(dir.path());
    for (int i = 1; i <= 60; ++i)
        QCOMPARE(map.devicePath(i), u"/dev/pts/%1"_qs.arg(i));
    const IniFile ini(dir.filePath(u"Vodrik2.INI"_qs));
    for (int i = 0; i < 200; ++i)
        QCOMPARE(ini.readString(u"MAIN"_qs, u"K%1"_qs.arg(i), QString()), u"v%1"_qs.arg(i));
}

void TestSimParts::exchangeLine()
{
    ExchangeRecord r;
    r.rxMs = 1200;
    r.txMs = 1250;
    r.loop = 5;
    r.rx = QByteArray("A\x08", 2);
    r.tx = QByteArray("\x08\x98", 2);
    r.actions = ExchangeRecord::Pump | ExchangeRecord::Drop | ExchangeRecord::Delay;
    // The tab-separated fields are receive time, send time, loop, received bytes, sent bytes and
    // actions, with the bytes in upper-case hex. The actions are OR-ed flags that carry no order,
    // so their order in the text is fixed by logLine().
    QCOMPARE(r.logLine(), QByteArray("1200\t1250\t5\t4108\t0898\tdrop,pump,delay\n"));
    ExchangeRecord silent;
    silent.rxMs = 7;
    silent.rx = "Z";
    silent.actions = ExchangeRecord::Silent;
    // Fields left at their defaults are written as "-". The number of columns stays the same, so a
    // reader can go by position.
    QCOMPARE(silent.logLine(), QByteArray("7\t-\t-\t5A\t-\tsilent\n"));
}

void TestSimParts::exchangeLineOnTheWire()
{
    ExchangeRecord r;
    r.rxMs = 10;
    r.txMs = 12;
    r.loop = 1;
    r.rx = "A";
    r.tx = "A";
    r.actions = ExchangeRecord::Echo;
    // This flag adds the two wire times, in microseconds, behind the actions. Without it the line
    // ends there, as in exchangeLine().
    r.wire = true;
    r.wireRxUs = 10087;
    r.wireTxUs = 12170;
    QCOMPARE(r.logLine(), QByteArray("10\t12\t1\t41\t41\techo\t10087\t12170\n"));
    r.tx.clear();
    // An exchange without an answer has no send time on either clock; -1 marks both, and "-" is
    // written for each.
    r.txMs = -1;
    r.wireTxUs = -1;
    r.actions = ExchangeRecord::Silent;
    QCOMPARE(r.logLine(), QByteArray("10\t-\t1\t41\t-\tsilent\t10087\t-\n"));
    // The header has to follow the same choice as the lines, or its names would not match the
    // columns below.
    QVERIFY(ExchangeRecord::logHeader(true).contains("wire_rx_us\twire_tx_us"));
    QVERIFY(!ExchangeRecord::logHeader(false).contains("wire"));
}

// A character is 10 bits, or 11 with parity, and its time is rounded up to a whole nanosecond. At
// 1200 baud, 10,000,000,000 / 1200 is 8333333.3 and becomes 8333334; 11 bits at 5787 baud give
// 1900812.2 and become 1900813. Rate 0 is treated as 1, which avoids a division by zero.
void TestSimParts::wire_characterTime_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<bool>("parity");
    QTest::addColumn<qint64>("ns");
    QTest::newRow("1200") << 1200 << false << qint64(8333334);
    QTest::newRow("9600") << 9600 << false << qint64(1041667);
    QTest::newRow("115200") << 115200 << false << qint64(86806);
    QTest::newRow("5787 even parity") << 5787 << true << qint64(1900813);
    QTest::newRow("1 baud") << 1 << false << qint64(10000000000);
    QTest::newRow("0 counts as 1") << 0 << false << qint64(10000000000);
}

void TestSimParts::wire_characterTime()
{
    QFETCH(int, baud);
    QFETCH(bool, parity);
    QFETCH(qint64, ns);
    QCOMPARE(WireTiming::characterNs(baud, parity), ns);
}

void TestSimParts::wire_echoOfABlockEndsOneCharacterAfterIt()
{
    WireTiming w;
    const std::int64_t c = 1000;
    // The result holds the time at which each byte is complete. Sent at 5000 with 1000 per
    // character, the first is in at 6000 and the hundredth at 5000 + 100 x 1000 = 105000.
    const std::vector<std::int64_t> in = w.inbound(100, 5000, c);
    QCOMPARE(in.size(), size_t(100));
    QCOMPARE(in.front(), 6000);
    QCOMPARE(in.back(), 105000);
    // An echo byte can start as soon as its own byte is in, while later ones still arrive. Both
    // directions run at once, so the whole block costs one extra character time and not another
    // hundred.
    const std::vector<std::int64_t> out = w.outbound(in, c);
    QCOMPARE(out.front(), 7000); // two characters after the send
    QCOMPARE(out.back(), 106000); // 101 characters after the send
}

void TestSimParts::wire_writeWhileTheLineIsBusyQueuesBehind()
{
    WireTiming w;
    const std::int64_t c = 1000;
    // The line remembers when it becomes free, here 3000. The next write starts there and not at
    // its own time of 1500, which gives 4000 and 5000.
    QCOMPARE(w.inbound(3, 0, c).back(), 3000);
    // Written at 1500 while the line still carries the first three.
    QCOMPARE(w.inbound(2, 1500, c), (std::vector<std::int64_t>{4000, 5000}));
    // After a change of the rate the line starts idle.
    w.reset();
    // Without the reset the line would count as busy until 5000 and this byte would end at 6000;
    // with it, 1500 + 1000 = 2500.
    QCOMPARE(w.inbound(1, 1500, c).back(), 2500);
}

void TestSimParts::wire_usbLatencyHandsOverOnItsTicks()
{
    WireTiming w;
    w.setUsbLatencyNs(16000000);
    const std::int64_t c = 86806;
    const std::vector<std::int64_t> out = w.outbound(w.inbound(1, 100000000, c), c);
    // The byte is in at 100086806 and its echo ends at 100173612. The next multiple of 16000000 is
    // 7 x 16000000 = 112000000, so the ticks count from zero and not from the send.
    QCOMPARE(out.back(), 112000000);
    // A byte that ends on a tick goes at that tick.
    WireTiming exact;
    exact.setUsbLatencyNs(1000);
    // 2000 + 1000 is 3000, itself a multiple of 1000. Rounding must leave it there and not move it
    // on to 4000.
    QCOMPARE(exact.outbound({2000}, 1000).back(), 3000);
}

void TestSimParts::wire_answerFollowsTheRequest()
{
    WireTiming w;
    const std::int64_t c = 1000;
    const std::vector<std::int64_t> in = w.inbound(1, 0, c);
    // Two reply bytes, both ready once the request is in: one after the other.
    QCOMPARE(w.outbound({in.back(), in.back()}, c), (std::vector<std::int64_t>{2000, 3000}));
}

void TestSimParts::pacer_writesNoByteBeforeItIsDue()
{
    int fds[2];
    QCOMPARE(::pipe2(fds, O_CLOEXEC), 0);
    std::vector<std::int64_t> due;
    {
        // The pacer gets the descriptor to write to, a function that tells the current rate and a
        // callback for cut bytes, which is empty here. The inner block destroys it before the pipe
        // is closed.
        WirePacer pacer(fds[1], [] { return 9600; }, {});
        const std::int64_t now = monotonicNs();
        // The bytes are due 20 to 100 ms from now, far enough apart to show a pacer that writes
        // them all together.
        for (int i = 0; i < 5; ++i)
            due.push_back(now + std::int64_t(i + 1) * 20000000);
        QCOMPARE(pacer.schedule("ABCDE", due, 9600), 0);
        std::vector<std::int64_t> at;
        QCOMPARE(readTimed(fds[0], 5, 30000, &at), QByteArray("ABCDE"));
        // Just being early counts as an error. How late a byte comes depends on the load of the
        // machine, so no upper limit is set.
        for (size_t i = 0; i < due.size(); ++i)
            QVERIFY2(at[i] >= due[i], qPrintable(QStringLiteral("byte %1 came %2 ns early").arg(i).arg(due[i] - at[i])));
        // The reader can have the last byte before the pacer has added it to its figures, so the
        // count is given time to catch up.
        QTRY_COMPARE_WITH_TIMEOUT(pacer.pacing().bytes, 5, 30000);
        QVERIFY(pacer.pacing().lateMaxNs >= pacer.pacing().lateP50Ns);
        QCOMPARE(pacer.pacing().cut, 0);
    }
    ::close(fds[0]);
    ::close(fds[1]);
}

void TestSimParts::pacer_cutsWhatWasTimedAtAnotherRate()
{
    int fds[2];
    QCOMPARE(::pipe2(fds, O_CLOEXEC), 0);
    // Both values are atomic because the pacer does its work while this thread waits in
    // readTimed(). They are declared before the pacer and so outlive it, as its two functions
    // refer to them.
    std::atomic<int> rate = 1200;
    std::atomic<std::int64_t> cutBytes = 0;
    {
        WirePacer pacer(
            fds[1], [&rate] { return rate.load(); }, [&cutBytes](std::int64_t n, int, int) { cutBytes += n; });
        const std::int64_t now = monotonicNs();
        // The three bytes are timed for 1200 baud and due in 200 ms or more, which leaves time to
        // change the rate before the first goes out.
        QCOMPARE(pacer.schedule("XYZ", {now + 200000000, now + 210000000, now + 220000000}, 1200), 0);
        rate = 9600; // the tool changed the rate while they were on the wire
        QCOMPARE(pacer.schedule("k", {now + 230000000}, 9600), 0);
        std::vector<std::int64_t> at;
        // "k" was timed at the new rate and is the first byte to come out of the pipe, though XYZ
        // were due before it.
        QCOMPARE(readTimed(fds[0], 1, 30000, &at), QByteArray("k"));
        QTRY_COMPARE_WITH_TIMEOUT(pacer.pacing().bytes, 1, 30000);
        // Cut bytes are kept apart from written ones: `bytes` ends at 1 and `cut` at 3. The
        // callback may run once or several times, so the test adds up what it is told.
        QCOMPARE(pacer.pacing().cut, 3);
        QCOMPARE(cutBytes.load(), 3);
    }
    ::close(fds[0]);
    ::close(fds[1]);
}

// An empty error column means that the arguments are accepted; otherwise it holds a piece of the
// expected message, mostly the option at fault.
void TestSimParts::options_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error"); // part of the error text; empty: accepted
    QTest::newRow("defaults") << QStringList{} << QString();
    QTest::newRow("io base without prefix") << QStringList{u"--io-base"_qs, u"3040"_qs} << QString();
    QTest::newRow("io base with prefix") << QStringList{u"--io-base"_qs, u"0x3040"_qs} << QString();
    QTest::newRow("io base not hex") << QStringList{u"--io-base"_qs, u"zz"_qs} << u"--io-base"_qs;
    // The base is read as hex, so this is 10000h = 65536, one more than the highest port address
    // FFFFh.
    QTest::newRow("io base past the port space") << QStringList{u"--io-base"_qs, u"10000"_qs} << u"--io-base"_qs;
    QTest::newRow("late without late-ms") << QStringList{u"--late"_qs, u"10"_qs} << u"--late-ms"_qs;
    // One option is enough for the clash, because the other port's default number is already 2.
    QTest::newRow("same COM twice") << QStringList{u"--test-com"_qs, u"2"_qs} << u"must differ"_qs;
    QTest::newRow("drop above 100") << QStringList{u"--drop"_qs, u"150"_qs} << u"--drop"_qs;
    QTest::newRow("pump above 255") << QStringList{u"--pump"_qs, u"256"_qs} << u"--pump"_qs;
    QTest::newRow("bad pump state") << QStringList{u"--pump-state"_qs, u"sleepy"_qs} << u"--pump-state"_qs;
    QTest::newRow("bad window") << QStringList{u"--pump-window"_qs, u"5800-5700"_qs} << u"--pump-window"_qs;
    QTest::newRow("bad loop fault") << QStringList{u"--loop-fault"_qs, u"5:drip=3"_qs} << u"drip"_qs;
    QTest::newRow("unknown option") << QStringList{u"--frobnicate"_qs} << u"frobnicate"_qs;
    QTest::newRow("stray argument") << QStringList{u"COM1"_qs} << u"COM1"_qs;
    QTest::newRow("wire") << QStringList{u"--wire"_qs, u"--usb-latency"_qs, u"16"_qs} << QString();
    QTest::newRow("usb latency without wire") << QStringList{u"--usb-latency"_qs, u"16"_qs} << u"needs --wire"_qs;
    QTest::newRow("precise wire") << QStringList{u"--wire"_qs, u"--wire-precise"_qs} << QString();
    QTest::newRow("precise without wire") << QStringList{u"--wire-precise"_qs} << u"needs --wire"_qs;
    QTest::newRow("wire on a real device") << QStringList{u"--wire"_qs, u"--test-device"_qs, u"/dev/ttyS0"_qs}
                                           << u"--wire"_qs;
    QTest::newRow("usb latency out of range") << QStringList{u"--wire"_qs, u"--usb-latency"_qs, u"5000"_qs}
                                              << u"--usb-latency"_qs;
}

void TestSimParts::options()
{
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    // The first element stands for the program name, as in a real argument list, and the options
    // follow it.
    const auto parsed = SimOptions::parse(QStringList{u"zqx-sim"_qs} + args);
    if (!error.isEmpty()) {
        QVERIFY2(parsed.error.contains(error), qPrintable(parsed.error));
        return;
    }
    QVERIFY2(parsed.error.isEmpty(), qPrintable(parsed.error));
    // A given base is added behind the two defaults and does not replace them. With and without
    // the 0x prefix the result has to be 3040h.
    if (args.contains(u"--io-base"_qs))
        QCOMPARE(parsed.options.ioBases, (QList<int>{888, 632, 0x3040}));
}

// qExec() returns 0 when all tests pass and a nonzero value otherwise, which main() turns into the
// exit code. The arguments are passed on, so Qt Test's own options, such as the name of a single
// test, work here.
int runSimPartTests(int argc, char **argv)
{
    TestSimParts t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_simparts.moc"
