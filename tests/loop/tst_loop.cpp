// The loop selector's pieces without the window: the frame conversion, the
// fixed pause, the automatic-switch interval, the loop port on a real
// pseudo-terminal and the port output on a file standing in for the I/O ports.

#include "core/errors.h"
#include "loop/hextostring.h"
#include "loop/intervalrule.h"
#include "core/millisec.h"
#include "ports/comportmap.h"
#include "ports/ioportdevice.h"
#include "ports/loopserialport.h"
#include "ports/systemportoutput.h"
#include "support/programdir.h"
#include "support/portonpty.h"
#include "support/ptypair.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <limits>
#include <optional>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// A tick counter that stands still between sleeps; a sleep lets the asked
// time pass, or only part of it when wakeShare is below 1 (an early wake-up).
class FakeTicks final : public TickSource {
public:
    // A share of 1.0 makes a sleep last as long as asked; 0.5 ends it about halfway, so a waiter
    // has to notice the missing time and sleep again.
    FakeTicks(quint32 start, double wakeShare) : ticks(start), share(wakeShare) {}
    quint32 now() override
    {
        // Reading does not move the counter, so a wait that merely polled would never end on this
        // source. The count lets a test put a limit on the number of readings.
        ++reads;
        return ticks;
    }
    void sleepFor(quint32 ms) override
    {
        ++sleeps;
        // The product is cut to whole ticks, so at least one tick has to pass: with a share of 0.5
        // a sleep of 1 ms would give quint32(0.5) = 0, and the waiter would sleep for ever. The
        // unsigned addition wraps from FFFFFFFFh to 0, which the wrap cases rely on.
        ticks += qMax<quint32>(1, quint32(ms * share));
    }
    quint32 ticks;
    double share;
    int reads = 0;
    int sleeps = 0;
};

// Turns each character up to FFh into the byte of the same value, zeros included, so that text can
// be compared with raw port bytes.
QByteArray latin1(const QString &text) { return text.toLatin1(); }

// The conversion error the call raises, or a null text when it raises none.
template <class Call>
QString conversionError(Call call)
{
    try {
        call();
    } catch (const EConvertError &e) {
        // Other exception types are not caught, so they leave the helper instead of passing for a
        // conversion error.
        return e.message();
    }
    // The callers compare the result with a message that is not empty, so a call that raises
    // nothing fails that comparison.
    return {};
}

// Counts the processor time of the calling thread, not the time on the clock: a sleeping thread
// adds next to nothing, a spinning one adds nearly the whole stretch.
qint64 threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    // The seconds are widened to 64 bits before the multiplication. Example: 1 s and 250000000 ns
    // give 1000 + 250 = 1250 ms.
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// While alive, file access is checked as an ordinary user even when the test
// runs as root (root may write read-only files).
class AsOrdinaryUser {
public:
    AsOrdinaryUser()
    {
        if (geteuid() == 0) {
            // Both calls return the id that was in force before, which is kept for the destructor.
            // On Linux they act on the calling thread, and moving the file-system user id away
            // from 0 also drops the capabilities by which root passes permission checks. The
            // effective user stays root, so the ids can be put back.
            m_group = setfsgid(65534);
            m_user = setfsuid(65534);
        }
    }
    ~AsOrdinaryUser()
    {
        // The saved user id is 0 when the constructor switched, and stays -1 when it did not. In
        // the second case nothing is restored, so the class has no effect for a caller who is not
        // root.
        if (m_user >= 0) {
            setfsuid(uid_t(m_user));
            setfsgid(gid_t(m_group));
        }
    }
    // A copy would restore the ids a second time, at the moment the copy dies, while the original
    // still stands for the ordinary user.
    AsOrdinaryUser(const AsOrdinaryUser &) = delete;
    AsOrdinaryUser &operator=(const AsOrdinaryUser &) = delete;

private:
    int m_user = -1;
    int m_group = -1;
};

} // namespace

// Qt Test runs the private slots in the order of their declaration. A slot named x_data fills a
// table, and x then runs once for each row, fetching its columns by name and type. The class has
// no fields: each test builds the ports, files and directories it needs, so none depends on an
// earlier one.
class TestLoop : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void hexToString_data();
    void hexToString();

    void millisecHoldsFullTime_data();
    void millisecHoldsFullTime();
    void millisecNonPositive_data();
    void millisecNonPositive();
    void millisecDispatchesNothing();

    void interval_data();
    void interval();

    void loopPortOpensAndSends();
    void loopPortNumberTakesEffectAtNextOpening();
    void loopPortReceives();
    void loopPortOpenFailure_data();
    void loopPortOpenFailure();
    void loopPortSendWhileClosedRaises();
    void loopPortLostDevice();

    void portOutputWrites_data();
    void portOutputWrites();
    void portOutputFollowsMapping();
    void portOutputFailure_data();
    void portOutputFailure();
};

// --- HexToString -------------------------------------------------------------

void TestLoop::hexToString_data()
{
    QTest::addColumn<QString>("hexy");
    QTest::addColumn<QByteArray>("bytes");
    // A row uses either bytes or error: an empty error means that the conversion must succeed and
    // give the bytes.
    QTest::addColumn<QString>("error");

    QTest::newRow("loop 3 frame") << u"023303"_s << QByteArray("\x02\x33\x03") << QString();
    QTest::newRow("loop 0 frame") << u"023003"_s << QByteArray("\x02\x30\x03") << QString();
    // The digits pair up as 02, 31, 00, and the 3 left over is dropped, so the frame loses its
    // closing 03h. The length is given because a byte array built from a plain literal would stop
    // at the zero byte.
    QTest::newRow("loop 10 frame has 7 digits") << u"0231003"_s << QByteArray("\x02\x31\x00", 3) << QString();
    // Pairs 02, 31, 20; again the last 3 has no partner.
    QTest::newRow("loop 12 frame") << u"0231203"_s << QByteArray("\x02\x31\x20") << QString();
    QTest::newRow("odd last digit ignored") << u"4142F"_s << QByteArray("AB") << QString();
    QTest::newRow("one digit only") << u"7"_s << QByteArray() << QString();
    QTest::newRow("empty") << QString() << QByteArray() << QString();
    // Results above 7Fh check that a pair becomes one character with that code, which goes back to
    // one byte in the comparison.
    QTest::newRow("lower and mixed case") << u"ff0aAbC0"_s << QByteArray("\xff\x0a\xab\xc0") << QString();
    // The pairs are 02, 3-, 10 and a lone 3. The second pair is the one that fails, and the
    // message quotes it, not the whole text.
    QTest::newRow("negative loop fails on 3-")
        << u"023-103"_s << QByteArray() << u"'3-' is not a valid integer value"_s;
    QTest::newRow("non-hex letter") << u"1G"_s << QByteArray() << u"'1G' is not a valid integer value"_s;
    // Common number parsers accept a leading blank or a sign. This row and the next demand that a
    // pair consist of two hexadecimal digits, and that the message keep the blank.
    QTest::newRow("blank in pair") << u"02 3"_s << QByteArray() << u"' 3' is not a valid integer value"_s;
    QTest::newRow("sign in pair") << u"+1"_s << QByteArray() << u"'+1' is not a valid integer value"_s;
}

void TestLoop::hexToString()
{
    QFETCH(QString, hexy);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);

    if (error.isEmpty()) {
        const QString text = HexToString(hexy);
        // The length is compared on the text itself, before it is turned into bytes: one character
        // for each byte, with a zero character counting like the others.
        QCOMPARE(text.size(), bytes.size());
        QCOMPARE(latin1(text), bytes);
    } else {
        QCOMPARE(conversionError([&] { HexToString(hexy); }), error);
    }
}

// --- Millisec ----------------------------------------------------------------

void TestLoop::millisecHoldsFullTime_data()
{
    QTest::addColumn<quint32>("start");
    QTest::addColumn<int>("msecs");
    QTest::addColumn<double>("wakeShare");

    struct Case {
        const char *name;
        quint32 start;
        int msecs;
    };
    // The starts sit where a plain comparison of tick values goes wrong. FFFFFF00h + 1000 wraps to
    // 2E8h, so the end is numerically below the start; 7FFFFF9Ch + 200 gives 80000064h, which is
    // negative when read as a signed number. The last case ends exactly at FFFFFFFFh.
    const Case cases[] = {
        {"from 0", 0, 200},
        {"across the wrap FFFFFFFFh to 0", 0xFFFFFF00u, 1000},
        {"starting at FFFFFFFFh", 0xFFFFFFFFu, 200},
        {"one tick across the wrap", 0xFFFFFFFFu, 1},
        {"at 2^31", 0x80000000u, 200},
        {"across 2^31", 0x7FFFFF9Cu, 200},
        {"above 2^31", 0xC0000000u, 50},
        {"longest wait from 2^31", 0x80000000u, std::numeric_limits<int>::max()},
    };
    // Each start is tried with both kinds of sleep, so the time still missing after an early
    // wake-up is also worked out across the wrap.
    for (const Case &c : cases) {
        QTest::addRow("%s, full sleeps", c.name) << c.start << c.msecs << 1.0;
        QTest::addRow("%s, early wake-ups", c.name) << c.start << c.msecs << 0.5;
    }
}

void TestLoop::millisecHoldsFullTime()
{
    QFETCH(quint32, start);
    QFETCH(int, msecs);
    QFETCH(double, wakeShare);

    FakeTicks ticks(start, wakeShare);
    // No real time passes, even for the longest wait, because the fake moves on in sleepFor alone.
    // A wait that asks each time for what is left has half of it remaining after an early wake-up,
    // so 2^31 - 1 ms takes 32 sleeps, well inside the 130 readings allowed below.
    Millisec(msecs, ticks);
    // The fake never lets more time pass than asked, so a full wait ends
    // exactly msecs after the start.
    QCOMPARE(quint32(ticks.ticks - start), quint32(msecs));
    // It sleeps between readings instead of polling the counter.
    QVERIFY2(ticks.reads <= 2 + 2 * 64, qPrintable(QString::number(ticks.reads)));
}

void TestLoop::millisecNonPositive_data()
{
    QTest::addColumn<quint32>("start");
    QTest::addColumn<int>("msecs");
    QTest::newRow("zero") << 5u << 0;
    QTest::newRow("negative") << 5u << -1;
    // Turned into an unsigned number, this value becomes 2147483648 and -1 becomes 4294967295. A
    // wait that converts before it looks at the sign would therefore last for weeks instead of
    // ending at once.
    QTest::newRow("most negative") << 0xFFFFFFFFu << std::numeric_limits<int>::min();
}

void TestLoop::millisecNonPositive()
{
    QFETCH(quint32, start);
    QFETCH(int, msecs);
    FakeTicks ticks(start, 1.0);
    Millisec(msecs, ticks);
    QCOMPARE(ticks.reads, 2); // the start and exactly one further reading
    QCOMPARE(ticks.sleeps, 0);
}

void TestLoop::millisecDispatchesNothing()
{
    bool timerRan = false;
    bool postedRan = false;
    // The timer and the queued call reach the event loop by different routes, so a wait that
    // handled events of either kind would set one of the flags.
    QTimer::singleShot(0, this, [&] { timerRan = true; });
    QMetaObject::invokeMethod(
        this, [&] { postedRan = true; }, Qt::QueuedConnection);

    QElapsedTimer clock;
    clock.start();
    // Without a tick source of the test's own, the wait runs in real time and is measured by the
    // independent clock.
    Millisec(30);
    // A wait begun just before a tick may end one millisecond early.
    QVERIFY2(clock.elapsed() >= 29, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!timerRan);
    QVERIFY(!postedRan);

    // Both were really pending: the event loop runs them afterwards.
    QTRY_VERIFY_WITH_TIMEOUT(timerRan && postedRan, 10000);
}

// --- Automatic-switch interval -----------------------------------------------

void TestLoop::interval_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("ms");
    QTest::addColumn<QString>("error");

    // The spelling decides, not the value: .5 gives 500 ms, while 0.5 falls back to 3000, as do
    // 10, 1.5, the empty text and a number with a blank beside it. Accepted seconds are rounded to
    // whole milliseconds: 2.3456789 s is 2345.6789 ms and gives 2346. 3456789 s would be
    // 3456789000 ms, more than an int holds, and is cut to the largest int.
    const struct {
        const char *text;
        int ms;
    } table[] = {
        {"3", 3000},
        {".5", 500},
        {".25", 250},
        {".125", 125},
        {".1", 100},
        {".2", 200},
        {"9", 9000},
        {"12", 12000},
        {"5.2", 5200},
        {"5.1", 5100},
        {"0.5", 3000},
        {"0.125", 3000},
        {"0.250", 3000},
        {"1.5", 3000},
        {"10", 3000},
        {"0", 3000},
        {"", 3000},
        {"-1", 3000},
        {" 3", 3000},
        {"3 ", 3000},
        {"2.3456789", 2346},
        {".3456789", 346},
        {"456789", 456789000},
        // Past the timer's range: held at its longest interval.
        {"3456789", std::numeric_limits<int>::max()},
    };
    for (const auto &row : table)
        QTest::addRow("\"%s\"", row.text) << QString::fromLatin1(row.text) << row.ms << QString();
    // Falling back to 3000 does not cover each bad text: this one and the lone point raise. The 0
    // in the ms column is not looked at in such a row.
    QTest::newRow("\".5.2\" raises") << u".5.2"_s << 0 << u"'.5.2' is not a valid floating point value"_s;
    QTest::newRow("\".\" raises") << u"."_s << 0 << u"'.' is not a valid floating point value"_s;
    QTest::newRow("\"5.\" is a number") << u"5."_s << 5000 << QString();
}

void TestLoop::interval()
{
    QFETCH(QString, text);
    QFETCH(int, ms);
    QFETCH(QString, error);
    if (error.isEmpty()) {
        QCOMPARE(tmr2IntervalFor(text), ms);
    } else {
        QCOMPARE(conversionError([&] { tmr2IntervalFor(text); }), error);
    }
}

// --- Loop port ---------------------------------------------------------------

void TestLoop::loopPortOpensAndSends()
{
    PortOnPty<LoopSerialPort> line(2);
    QVERIFY(line.pty.isValid());
    // If the terminal already ran at 9600, the rate could not show later whether it was the
    // opening that set it.
    const int rateBefore = line.pty.slaveBaudRate();
    QVERIFY(rateBefore != 9600); // a fresh pseudo-terminal runs at 38400

    line.port.setPort(2);
    QCOMPARE(line.port.Port(), 2);
    QVERIFY(!line.port.Open());
    QCOMPARE(line.pty.slaveBaudRate(), rateBefore); // setting the number opened nothing

    line.port.setOpen(true);
    QVERIFY(line.port.Open());
    QCOMPARE(line.pty.slaveBaudRate(), 9600);

    line.port.SendStr(HexToString(u"023303"_s));
    QCOMPARE(line.pty.read(3), QByteArray("\x02\x33\x03"));
    // Characters above 7Fh go out as their single byte.
    line.port.SendStr(QString(QChar(0xFF)) + QChar(0x80) + QChar(0));
    QCOMPARE(line.pty.read(3), QByteArray("\xff\x80\x00", 3));

    // Opening an open port does nothing: what was received stays.
    QSignalSpy arrived(&line.port, &LoopSerialPort::dataAvailable);
    // The bytes must have reached the port before it is opened a second time; otherwise a
    // reopening that discards received data would go unnoticed. Hence the wait for the signal.
    line.pty.write("xy");
    QVERIFY(arrived.wait(10000));
    line.port.setOpen(true);
    QVERIFY(line.port.Open());
    // The two characters may arrive in separate pieces. The macro below evaluates its expression
    // again and again, and that works because ReceiveStr hands out a piece once: each round
    // appends only what is new.
    QString got = line.port.ReceiveStr();
    QTRY_VERIFY_WITH_TIMEOUT((got += line.port.ReceiveStr()).size() >= 2, 10000);
    QCOMPARE(got, u"xy"_s);

    // A frame sent right before closing still goes out.
    line.port.SendStr(HexToString(u"023803"_s));
    line.port.setOpen(false);
    QVERIFY(!line.port.Open());
    QCOMPARE(line.pty.read(3), QByteArray("\x02\x38\x03"));
    // Closing a closed port is accepted without an error.
    line.port.setOpen(false);
    QVERIFY(!line.port.Open());
}

void TestLoop::loopPortNumberTakesEffectAtNextOpening()
{
    // Two terminals at once let the test tell by the receiving end which COM number is really in
    // use.
    PtyPair com2;
    PtyPair com5;
    QVERIFY(com2.isValid() && com5.isValid());
    ProgramDir dir;
    dir.mapPorts({{2, com2.slavePath()}, {5, com5.slavePath()}});
    LoopSerialPort port(ComPortMap(dir.path()));
    port.setPort(2);
    port.setOpen(true);

    port.setPort(5); // only stored: the open port stays on COM2
    QCOMPARE(port.Port(), 5);
    QVERIFY(port.Open());
    port.SendStr(u"a"_s);
    QCOMPARE(com2.read(1), QByteArray("a"));

    port.setOpen(false);
    port.setOpen(true);
    port.SendStr(u"b"_s);
    QCOMPARE(com5.read(1), QByteArray("b"));
    // Silence is the expected result, so the read gets a short limit. It comes after b was seen on
    // COM5, when a copy sent to COM2 would be on its way too.
    QCOMPARE(com2.read(1, 200), QByteArray());
}

void TestLoop::loopPortReceives()
{
    PortOnPty<LoopSerialPort> line(2);
    QVERIFY(line.pty.isValid());
    line.open();
    QSignalSpy arrived(&line.port, &LoopSerialPort::dataAvailable);

    // The length counts the zero byte in: four single bytes and the six characters of " reply"
    // make 10.
    const QByteArray sent("\x06\x00\xff\x80 reply", 10);
    line.pty.write(sent);
    QVERIFY(arrived.wait(10000));
    QString got;
    QTRY_VERIFY_WITH_TIMEOUT((got += line.port.ReceiveStr()).size() >= sent.size(), 10000);
    QCOMPARE(latin1(got), sent);
    QCOMPARE(line.port.ReceiveStr(), QString()); // taken once only
}

void TestLoop::loopPortOpenFailure_data()
{
    QTest::addColumn<bool>("inUse");
    QTest::newRow("missing device") << false;
    QTest::newRow("in use by another port") << true;
}

void TestLoop::loopPortOpenFailure()
{
    QFETCH(bool, inUse);
    PtyPair pty;
    QVERIFY(pty.isValid());
    ProgramDir dir;
    const QString device = inUse ? pty.slavePath() : dir.filePath(u"no-such-tty"_s);
    dir.mapPorts({{2, device}});
    // Built in both rows but opened only for the second. It has to live until the end of the test,
    // because its open port is what keeps the device busy.
    LoopSerialPort holder(ComPortMap(dir.path()));
    if (inUse) {
        holder.setPort(2);
        holder.setOpen(true);
    }

    LoopSerialPort port(ComPortMap(dir.path()));
    port.setPort(2);
    try {
        port.setOpen(true);
        QFAIL("opened");
    } catch (const EDeviceError &e) {
        // The message must name both the COM number, which the operator chose, and the device
        // behind it, which the settings chose.
        QVERIFY2(e.message().contains(u"COM2"_s), qPrintable(e.message()));
        QVERIFY2(e.message().contains(device), qPrintable(e.message()));
    }
    QVERIFY(!port.Open());
}

void TestLoop::loopPortSendWhileClosedRaises()
{
    PortOnPty<LoopSerialPort> line(2);
    QVERIFY(line.pty.isValid());
    line.port.setPort(2);
    // Sending is refused before the first opening and again after a closing.
    QVERIFY_THROWS_EXCEPTION(EDeviceError, line.port.SendStr(u"x"_s));
    line.port.setOpen(true);
    line.port.setOpen(false);
    QVERIFY_THROWS_EXCEPTION(EDeviceError, line.port.SendStr(u"x"_s));
    // The port was open for a moment between the two refused calls. A text kept back from the
    // first call would have gone out then, and this read would find it.
    QCOMPARE(line.pty.read(1, 200), QByteArray());
}

void TestLoop::loopPortLostDevice()
{
    PortOnPty<LoopSerialPort> line(2);
    QVERIFY(line.pty.isValid());
    line.open();
    QSignalSpy lost(&line.port, &LoopSerialPort::deviceLost);

    // Closing the far end makes the terminal fail under the open port, as when a real device goes
    // away.
    line.pty.closeMaster();
    QVERIFY(lost.wait(10000));
    QVERIFY(!line.port.Open());
    QVERIFY2(lost.at(0).at(0).toString().contains(u"COM2"_s), qPrintable(lost.at(0).at(0).toString()));

    // Nothing keeps reporting or spinning on the dead device: over a stretch
    // of event processing the thread mostly sleeps.
    const qint64 cpuBefore = threadCpuMs();
    QTest::qWait(400);
    // A thread spinning through the 400 ms would use close to 400 ms of processor time; half of
    // that leaves room for ordinary event handling on a slow machine.
    QVERIFY2(threadCpuMs() - cpuBefore < 200, qPrintable(QString::number(threadCpuMs() - cpuBefore)));
    QCOMPARE(lost.count(), 1);
    QVERIFY_THROWS_EXCEPTION(EDeviceError, line.port.SendStr(u"x"_s));
}

// --- Port output -------------------------------------------------------------

namespace {
// One byte for each I/O port address from 0 to FFFFh.
constexpr qint64 kPortsSize = 64 * 1024;

QString makePortsFile(const ProgramDir &dir, const QString &name) { return dir.writeIoPortStandIn(name); }
} // namespace

void TestLoop::portOutputWrites_data()
{
    using Writes = QList<QPair<int, int>>;
    QTest::addColumn<Writes>("writes");
    QTest::addColumn<Writes>("expected"); // address -> byte where the file differs from zero

    // A switch writes 0 to base + 2, the loop number less one to base, then 1 to base + 2. The
    // file shows just the last value of each address, so the first write leaves no trace in the
    // expected list.
    QTest::newRow("loop 3 at 888") << Writes{{890, 0}, {888, 2}, {890, 1}} << Writes{{888, 2}, {890, 1}};
    QTest::newRow("loop 0 writes -1 as FFh") << Writes{{890, 0}, {888, -1}, {890, 1}} << Writes{{888, 0xFF}, {890, 1}};
    QTest::newRow("loop 8 at 632") << Writes{{634, 0}, {632, 7}, {634, 1}} << Writes{{632, 7}, {634, 1}};
    QTest::newRow("override 3040h") << Writes{{0x3042, 0}, {0x3040, 0}, {0x3042, 1}} << Writes{{0x3042, 1}};
    // 1234h keeps 34h, -2 keeps FEh, and 256 keeps 0. The last is not listed at address 101, since
    // the file starts out as zeros.
    QTest::newRow("only the low 8 bits") << Writes{{100, 0x1234}, {101, 256}, {102, -2}}
                                         << Writes{{100, 0x34}, {102, 0xFE}};
    QTest::newRow("first and last address")
        << Writes{{0, 9}, {int(kPortsSize - 1), 10}} << Writes{{0, 9}, {int(kPortsSize - 1), 10}};
}

void TestLoop::portOutputWrites()
{
    using Writes = QList<QPair<int, int>>;
    QFETCH(Writes, writes);
    QFETCH(Writes, expected);
    ProgramDir dir;
    const QString ports = makePortsFile(dir, u"ioports.bin"_s);
    dir.mapPorts({}, ports);
    // The last two arguments name places inside the test's own directory, not the system's /proc
    // and /dev.
    SystemPortOutput out{ComPortMap(dir.path()), dir.filePath(u"proc"_s), dir.filePath(u"dev"_s)};

    for (const auto &[address, value] : writes)
        out.Out32(address, value);

    // The expectation covers the whole range of ports, so a write to a wrong address fails the
    // test as well as a missing one.
    QByteArray want(kPortsSize, '\0');
    for (const auto &[address, byte] : expected)
        want[address] = char(byte);
    const QByteArray got = dir.readFile(u"ioports.bin"_s);
    // The file is the 65536 port bytes followed by the mark. Its size and the mark must come
    // through the writes unchanged.
    QCOMPARE(got.size(), want.size() + IoPortDevice::standInMark().size());
    QVERIFY(got.endsWith(IoPortDevice::standInMark()));
    for (qsizetype i = 0; i < want.size(); ++i)
        if (got[i] != want[i])
            QFAIL(qPrintable(
                QStringLiteral("offset %1: %2, expected %3").arg(i).arg(quint8(got[i])).arg(quint8(want[i]))));
}

void TestLoop::portOutputFollowsMapping()
{
    ProgramDir dir;
    const QString first = makePortsFile(dir, u"first.bin"_s);
    const QString second = makePortsFile(dir, u"second.bin"_s);
    dir.mapPorts({}, first);
    SystemPortOutput out{ComPortMap(dir.path()), dir.filePath(u"proc"_s), dir.filePath(u"dev"_s)};
    out.Out32(888, 1);
    dir.mapPorts({}, second); // the operator edits the settings file
    // The same output object is used before and after the edit, so it must take the mapping from
    // the settings anew instead of holding on to the first file.
    out.Out32(888, 2);
    QCOMPARE(quint8(dir.readFile(u"first.bin"_s).at(888)), quint8(1));
    QCOMPARE(quint8(dir.readFile(u"second.bin"_s).at(888)), quint8(2));
}

void TestLoop::portOutputFailure_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("address");
    QTest::newRow("missing device") << u"missing"_s << 888;
    QTest::newRow("read-only file") << u"readonly"_s << 888;
    // The mark follows the port bytes, so the file does have a byte at offset 65536. It has to be
    // refused as an address all the same, or the write would damage the mark.
    QTest::newRow("address past the end") << u"plain"_s << int(kPortsSize);
    QTest::newRow("far past the end") << u"plain"_s << std::numeric_limits<int>::max();
    QTest::newRow("negative address") << u"plain"_s << -1;
    // The settings file may name any file: only a stand-in takes the writes.
    QTest::newRow("file without the mark") << u"unmarked"_s << 888;
    QTest::newRow("stand-in grown by a byte") << u"grown"_s << 888;
    QTest::newRow("another mark at the end") << u"foreign"_s << 888;
    QTest::newRow("link to a file without the mark") << u"link"_s << 888;
    QTest::newRow("directory") << u"directory"_s << 888;
    QTest::newRow("FIFO, nobody reading") << u"fifo"_s << 888;
    QTest::newRow("a device other than the ports") << u"null"_s << 888;
}

void TestLoop::portOutputFailure()
{
    QFETCH(QString, kind);
    QFETCH(int, address);
    ProgramDir dir;
    // Here file is the data that must come through unchanged, and ports is the path written into
    // the settings. They differ for the missing device, the link and /dev/null.
    const QString file = dir.filePath(u"ioports.bin"_s);
    QString ports = file;
    const QByteArray unmarked(kPortsSize, '\0');
    if (kind == u"missing"_s)
        ports = dir.filePath(u"no-such-ports"_s);
    else if (kind == u"readonly"_s || kind == u"plain"_s)
        makePortsFile(dir, u"ioports.bin"_s);
    else if (kind == u"unmarked"_s)
        dir.writeFile(u"ioports.bin"_s, unmarked);
    else if (kind == u"grown"_s)
        dir.writeFile(u"ioports.bin"_s, IoPortDevice::newStandIn() + '\0');
    else if (kind == u"foreign"_s)
        dir.writeFile(u"ioports.bin"_s, unmarked + QByteArray(IoPortDevice::standInMark().size(), 'x'));
    else if (kind == u"link"_s) {
        dir.writeFile(u"ioports.bin"_s, unmarked);
        ports = dir.filePath(u"link.bin"_s);
        QVERIFY(QFile::link(file, ports));
    } else if (kind == u"directory"_s)
        QVERIFY(QDir().mkdir(ports));
    else if (kind == u"fifo"_s)
        QCOMPARE(::mkfifo(QFile::encodeName(ports).constData(), 0600), 0);
    else if (kind == u"null"_s)
        ports = u"/dev/null"_s;
    // Never opened when it is a FIFO: that would wait for a writer.
    const auto contents = [&] { return QFileInfo(file).isFile() ? dir.readFile(u"ioports.bin"_s) : QByteArray(); };
    const QByteArray before = contents();
    dir.mapPorts({}, ports);
    if (kind == u"readonly"_s) {
        QVERIFY(QFile::setPermissions(ports, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        // The ordinary user below must reach the directory and the settings.
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                      QFile::ReadOther | QFile::ExeOther));
        QVERIFY(QFile::setPermissions(dir.filePath(ComPortMap::settingsFileName()),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    }
    SystemPortOutput out{ComPortMap(dir.path()), dir.filePath(u"proc"_s), dir.filePath(u"dev"_s)};

    try {
        // Declared inside the try block, so that unwinding gives the old ids back before the
        // handler runs and before the contents are read again.
        std::optional<AsOrdinaryUser> user;
        if (kind == u"readonly"_s)
            user.emplace();
        out.Out32(address, 5);
        QFAIL("wrote");
    } catch (const EDeviceError &e) {
        QVERIFY2(e.message().contains(ports), qPrintable(e.message()));
        QVERIFY2(e.message().contains(QString::number(address)), qPrintable(e.message()));
        if (kind != u"missing"_s && kind != u"readonly"_s && kind != u"plain"_s)
            QVERIFY2(e.message().contains(u"zqx-sim"_s), qPrintable(e.message()));
    }
    if (kind == u"missing"_s)
        QVERIFY(!QFile::exists(ports)); // not created
    // For kinds without a regular file of that name, both readings are empty.
    QCOMPARE(contents(), before); // untouched, not grown
}

// These tests need an event loop for timers and port signals but no window, so a core application
// is enough.
QTEST_GUILESS_MAIN(TestLoop)
#include "tst_loop.moc"
