// What the serial ports do with a device beyond Qt SerialPort: low latency and
// the slow-adapter advice, the line-error counters and the rate read back from
// the driver. USB adapters cannot exist here, so the driver calls go through a
// recording fake and /sys is a temporary tree; on pseudo-terminals the real
// calls run and must take their quiet "not available" paths.

#include "../run/formfixture.h"
#include "run/runengine.h"
#include "support/portonpty.h"
#include "support/recordingserialioctls.h"
#include "support/stderrcapture.h"

#include "app/qtoperatorui.h"
#include "ports/linuxseriallineioctls.h"
#include "ports/receivedbytes.h"
#include "ports/loopserialport.h"
#include "ports/seriallinetuner.h"
#include "ports/testserialport.h"

#include <QDir>
#include <QFile>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>
#include <QMessageBox>
#include <QApplication>

#include <cstdio>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The recording fake puts the descriptor it was given into its call texts, so the expected "low
// latency 42", "counters 42" and "line rate 42" below rest on this number; change them together.
constexpr int kFd = 42;

// A temporary tree standing for /sys.
struct FakeSys {
    // The directory goes with this object. The tuner gets only its path as text, so a FakeSys has
    // to live as long as the tuner reads from it.
    QTemporaryDir root;
    void write(const QString &relativePath, const QByteArray &contents) const
    {
        const QString path = root.path() + u'/' + relativePath;
        // QFile::open creates no missing directories, so the parents of the file are made first.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(contents);
    }
    // Written the way sysfs shows an attribute, a decimal number and a newline: 16 ms becomes
    // "16\n".
    void setUsbSerialTimer(const QString &tty, int ms) const
    {
        write(QStringLiteral("bus/usb-serial/devices/%1/latency_timer").arg(tty), QByteArray::number(ms) + '\n');
    }
};

// Takes the last part of the path: "/dev/ttyUSB7" gives "ttyUSB7", and a pseudo-terminal
// "/dev/pts/5" gives "5", which is then the directory name its faked timer file stands under.
QString ttyOf(const QString &device) { return QFileInfo(device).fileName(); }

// At file scope because a Qt message handler is a plain function and can carry no state of its
// own. A test that installs the handler clears the list first.
QStringList warnings;
void recordWarning(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    // Debug and info texts are let go; warnings and anything graver are kept, so an empty list
    // means a quiet run.
    if (type != QtDebugMsg && type != QtInfoMsg)
        warnings << text;
}

} // namespace

// Qt Test runs each private slot by its name, and a slot ending in _data fills the table for the
// slot named the same without that ending. Rename such a pair together, or the test finds no rows.
class TestSerialLine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void latencyAdvice_data();
    void latencyAdvice();
    void adviceOncePerDevice();
    void adviceThroughByIdLink();
    void counters_data();
    void counters();
    void countersSince();
    void readBack_data();
    void readBack();
    void pseudoTerminalTakesTheQuietPaths_data();
    void pseudoTerminalTakesTheQuietPaths();
    void testPortTunesEveryOpening();
    void loopPortTunesItsOpening();
    void windowPassesDiagnosticsOn();
    void sendsBlocksWholeAndInOrder();
    void flushAfterAReportDiscardsWhatTheReadLeft_data();
    void flushAfterAReportDiscardsWhatTheReadLeft();
    void decodesMarks_data();
    void decodesMarks();
    void halfMarkGoesWithAFlush();
    void marksAsLineErrors();
    void testPortMarksThroughTheSeam();
    void pseudoTerminalMarksAndKeepsFF();
    void endingReasonInABoxWithoutTerminal_data();
    void endingReasonInABoxWithoutTerminal();
    void missingTestPortSaysTheFix();
};

// The timer is given as raw file contents rather than a number, so that a missing newline and an
// unreadable text can be rows too. Together the rows set the limit: 0 and 1 ms are silent, 2 ms
// and more bring advice.
void TestSerialLine::latencyAdvice_data()
{
    QTest::addColumn<bool>("driverTakesLowLatency");
    QTest::addColumn<QString>("timerFile");
    QTest::addColumn<QByteArray>("timer");
    QTest::addColumn<int>("advisedMs"); // 0: silence

    const QString usbSerial = QStringLiteral("bus/usb-serial/devices/ttyUSB7/latency_timer");
    const QString ttyClass = QStringLiteral("class/tty/ttyUSB7/device/latency_timer");
    QTest::newRow("low latency taken, timer shows 1") << true << usbSerial << QByteArray("1\n") << 0;
    QTest::newRow("low latency taken, timer still 16") << true << usbSerial << QByteArray("16\n") << 16;
    // With the row above this shows that the timer decides and not the driver's answer: 16 ms
    // brings advice whether low latency was taken or refused.
    QTest::newRow("driver refuses, timer 16") << false << usbSerial << QByteArray("16\n") << 16;
    // An empty path makes the test write no file at all, which is how an adapter without a latency
    // timer looks to the tuner.
    QTest::newRow("driver refuses, no timer (CH341, 8250)") << false << QString() << QByteArray() << 0;
    // Here the file under bus/usb-serial does not exist, so the 16 can only have come by way of
    // the tty class.
    QTest::newRow("timer found through the tty class") << true << ttyClass << QByteArray("16\n") << 16;
    QTest::newRow("timer 2 ms") << true << usbSerial << QByteArray("2") << 2;
    QTest::newRow("timer 0 ms") << true << usbSerial << QByteArray("0\n") << 0;
    QTest::newRow("timer unreadable") << true << usbSerial << QByteArray("sixteen\n") << 0;
}

void TestSerialLine::latencyAdvice()
{
    QFETCH(bool, driverTakesLowLatency);
    QFETCH(QString, timerFile);
    QFETCH(QByteArray, timer);
    QFETCH(int, advisedMs);

    FakeSys sys;
    if (!timerFile.isEmpty())
        sys.write(timerFile, timer);
    // Shared with the tuner, so the test can set the fake's answers beforehand and read its
    // recorded calls afterwards.
    auto ioctls = std::make_shared<RecordingSerialIoctls>();
    ioctls->lowLatencyTaken = driverTakesLowLatency;
    // A new tuner for each row: it remembers which devices it has spoken of, and all rows use
    // ttyUSB7, so a shared one would fall silent after the first advice.
    SerialLineTuner tuner(ioctls, sys.root.path());

    const QString advice = tuner.tuneOpenedPort(kFd, QStringLiteral("/dev/ttyUSB7"), QStringLiteral("Test port COM3"));
    // Low latency is asked for on every opening, refused or not.
    QCOMPARE(ioctls->calls, QStringList{QStringLiteral("low latency 42")});
    if (advisedMs == 0) {
        QCOMPARE(advice, QString());
        return;
    }
    QVERIFY2(
        advice.startsWith(QStringLiteral("Test port COM3 (/dev/ttyUSB7): the adapter holds received bytes up to %1 ms")
                              .arg(advisedMs)),
        qPrintable(advice));
    QVERIFY(advice.contains(QStringLiteral("60-vodrik2-ftdi-latency.rules")));
    // The advice ends with a command on the very file the value was read from, so the tty class
    // row must end in the class/tty path and not in the usual one.
    QVERIFY(advice.endsWith(QStringLiteral("echo 1 | sudo tee ") + sys.root.path() + u'/' + timerFile));
}

// One tuner serves all four openings, since the memory of what was said lies in the tuner. Two
// devices are needed to show that it is kept for each device and not once for all.
void TestSerialLine::adviceOncePerDevice()
{
    FakeSys sys;
    sys.setUsbSerialTimer(QStringLiteral("ttyUSB0"), 16);
    sys.setUsbSerialTimer(QStringLiteral("ttyUSB1"), 16);
    auto ioctls = std::make_shared<RecordingSerialIoctls>();
    SerialLineTuner tuner(ioctls, sys.root.path());
    const QString label = QStringLiteral("Loop port COM2");

    QVERIFY(!tuner.tuneOpenedPort(kFd, QStringLiteral("/dev/ttyUSB0"), label).isEmpty());
    QCOMPARE(tuner.tuneOpenedPort(kFd, QStringLiteral("/dev/ttyUSB0"), label), QString());
    QVERIFY(tuner.tuneOpenedPort(kFd, QStringLiteral("/dev/ttyUSB1"), label).contains(u"ttyUSB1"));
    // Back to the first device after the second: a tuner that remembered only the last device
    // would speak again here.
    QCOMPARE(tuner.tuneOpenedPort(kFd, QStringLiteral("/dev/ttyUSB0"), label), QString());
    // Asked for at each of the four openings all the same.
    QCOMPARE(ioctls->calls.size(), 4);
}

void TestSerialLine::adviceThroughByIdLink()
{
    // PORTS names an adapter by its /dev/serial/by-id link; sysfs knows the tty.
    QTemporaryDir dev;
    const QString node = dev.filePath(QStringLiteral("ttyUSB3"));
    // Creates an empty file, closed again at once, so that the link below points to something that
    // exists.
    QFile(node).open(QIODevice::WriteOnly);
    const QString link = dev.filePath(QStringLiteral("usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0"));
    QVERIFY(QFile::link(node, link));
    FakeSys sys;
    sys.setUsbSerialTimer(QStringLiteral("ttyUSB3"), 16);
    SerialLineTuner tuner(std::make_shared<RecordingSerialIoctls>(), sys.root.path());

    const QString advice = tuner.tuneOpenedPort(kFd, link, QStringLiteral("Test port COM1"));
    // The operator reads the name that was configured, here the link, while the timer file is
    // looked up under the name it leads to, ttyUSB3.
    QVERIFY2(advice.startsWith(QStringLiteral("Test port COM1 (%1): ").arg(link)), qPrintable(advice));
    QVERIFY(advice.endsWith(sys.root.path() + QStringLiteral("/bus/usb-serial/devices/ttyUSB3/latency_timer")));
    // The same adapter under its own name is the same device.
    QCOMPARE(tuner.tuneOpenedPort(kFd, node, QStringLiteral("Test port COM1")), QString());
}

// The values after the availability flag stand in the order frame, parity, overrun, break, buffer
// overrun and, last, marked, which is 0 when left out. The first row gives each driver count a
// different number, so two swapped fields would show in the text.
void TestSerialLine::counters_data()
{
    QTest::addColumn<LineCounters>("driver");
    QTest::addColumn<int>("fd");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("calls");

    QTest::newRow("driver counts") << LineCounters{true, 1, 2, 3, 4, 5} << kFd
                                   << QStringLiteral("frame 1, parity 2, overrun 3, break 4, buffer overrun 5, marked 0")
                                   << QStringList{QStringLiteral("counters 42")};
    QTest::newRow("driver counts nothing yet")
        << LineCounters{true, 0, 0, 0, 0, 0} << kFd
        << QStringLiteral("frame 0, parity 0, overrun 0, break 0, buffer overrun 0, marked 0")
        << QStringList{QStringLiteral("counters 42")};
    QTest::newRow("driver without counters")
        << LineCounters{} << kFd << QStringLiteral("not available") << QStringList{QStringLiteral("counters 42")};
    // The fake would answer with counts, yet none may be shown: a descriptor of -1 has to be
    // turned away before the driver is called, hence the empty call list.
    QTest::newRow("port closed") << LineCounters{true, 1, 2, 3, 4, 5} << -1 << QStringLiteral("not available")
                                 << QStringList{};
}

void TestSerialLine::counters()
{
    QFETCH(LineCounters, driver);
    QFETCH(int, fd);
    QFETCH(QString, text);
    QFETCH(QStringList, calls);
    auto ioctls = std::make_shared<RecordingSerialIoctls>();
    ioctls->counters = driver;
    // Neither the counters nor the rate needs the /sys tree, so a path that does not exist will
    // do.
    const SerialLineTuner tuner(ioctls, QStringLiteral("/nonexistent"));

    const LineCounters read = tuner.counters(fd);
    QCOMPARE(read.text(), text);
    QCOMPARE(ioctls->calls, calls);
}

// The difference of two snapshots is taken field by field in unsigned 32-bit arithmetic. A counter
// going from 0xFFFFFFFF to 1 has therefore made two steps, 0xFFFFFFFF to 0 and 0 to 1, and the
// result is 2, not a huge or negative number.
void TestSerialLine::countersSince()
{
    const LineCounters before{true, 10, 0, 1, 0, 0};
    const LineCounters after{true, 12, 1, 1, 0, 3};
    // Worked out: frame 12 - 10 = 2, parity 1 - 0 = 1, overrun 1 - 1 = 0, break 0, buffer overrun
    // 3 - 0 = 3.
    QCOMPARE(after.since(before), (LineCounters{true, 2, 1, 0, 0, 3}));
    QVERIFY(after.since(before).anyErrors());
    // Old errors do not count against a new exchange: the snapshot holds 10 frame errors, but its
    // difference from itself has none.
    QVERIFY(!before.since(before).anyErrors());
    // The kernel's counters wrap; so does the difference.
    QCOMPARE((LineCounters{true, 1, 0, 0, 0, 0}.since(LineCounters{true, 0xFFFFFFFFu, 0, 0, 0, 0})).frame, 2);
    // No counts on either side: no change can be told, and none is made up.
    QVERIFY(!after.since(LineCounters{}).available);
    // Both sides must have counts; a missing one on either side makes the difference unavailable
    // rather than treating it as zero.
    QVERIFY(!LineCounters{}.since(before).available);
    QVERIFY(!LineCounters{}.anyErrors());
}

// An empty optional means that the driver gave no rate, which is kept apart from a rate that is
// wrong: it neither differs nor has a text.
void TestSerialLine::readBack_data()
{
    QTest::addColumn<int>("asked");
    QTest::addColumn<std::optional<int>>("reported");
    QTest::addColumn<bool>("differs");
    QTest::addColumn<QString>("text");

    QTest::newRow("driver reports the asked rate") << 5787 << std::optional<int>(5787) << false << QString();
    // There is no tolerance: 4 baud off 5787 is already reported as a difference. How much matters
    // is left to whoever reads the text.
    QTest::newRow("chip rounds (PL2303HX)")
        << 5787 << std::optional<int>(5791) << true << QStringLiteral("asked 5787, line 5791");
    QTest::newRow("chip cannot come near (CP2102)")
        << 5787 << std::optional<int>(7200) << true << QStringLiteral("asked 5787, line 7200");
    QTest::newRow("driver cannot tell") << 9600 << std::optional<int>() << false << QString();
}

void TestSerialLine::readBack()
{
    QFETCH(int, asked);
    QFETCH(std::optional<int>, reported);
    QFETCH(bool, differs);
    QFETCH(QString, text);
    auto ioctls = std::make_shared<RecordingSerialIoctls>();
    ioctls->lineRate = reported;
    const SerialLineTuner tuner(ioctls, QStringLiteral("/nonexistent"));

    const LineRate rate = tuner.readBack(kFd, asked);
    QCOMPARE(rate.asked, asked);
    QCOMPARE(rate.line, reported);
    QCOMPARE(rate.differs(), differs);
    QCOMPARE(rate.text(), text);
    QCOMPARE(ioctls->calls, QStringList{QStringLiteral("line rate 42")});
}

void TestSerialLine::pseudoTerminalTakesTheQuietPaths_data()
{
    QTest::addColumn<int>("rate");
    QTest::newRow("standard 9600") << 9600;
    QTest::newRow("standard 115200") << 115200;
    QTest::newRow("pump rate 5787") << 5787;
    QTest::newRow("odd 1234") << 1234;
}

// The first half makes the driver calls directly on a port opened by Qt, the second goes through
// the test port with its default tuner. Both run under a message handler that collects warnings,
// because "not available" has to come without a word.
void TestSerialLine::pseudoTerminalTakesTheQuietPaths()
{
    QFETCH(int, rate);
    PortOnPty<TestSerialPort> line(1);
    QVERIFY(line.pty.isValid());
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(recordWarning);

    // The real calls on the descriptor of a terminal Qt set up.
    {
        // The inner scope closes this port before the test port opens the same terminal, so the
        // two do not change its settings against each other.
        QSerialPort qtPort(line.pty.slavePath());
        qtPort.setBaudRate(rate);
        QVERIFY(qtPort.open(QIODevice::ReadWrite));
        LinuxSerialLineIoctls ioctls;
        const int fd = int(qtPort.handle());
        // A pseudo-terminal driver knows neither the low latency setting nor the error counters,
        // so both calls must fail in an orderly way. The line rate is different: the terminal does
        // keep it, even an odd one such as 5787, and it can be read back exactly.
        QVERIFY(!ioctls.requestLowLatency(fd));
        QVERIFY(!ioctls.readCounters(fd).available);
        QCOMPARE(ioctls.readLineRate(fd), std::optional<int>(rate));
    }

    // The test port over them.
    QSignalSpy said(&line.port, &TestSerialPort::diagnostic);
    line.port.setOpen(true);
    // No rate has been set yet, so this is the rate the port opens with; the pair is the rate
    // asked and the rate on the line.
    QCOMPARE(line.port.lineRate(), (LineRate{9600, 9600}));
    line.port.setBaud(rate);
    QCOMPARE(line.port.lineRate(), (LineRate{rate, rate}));
    QCOMPARE(line.pty.slaveBaudRate(), rate);
    QVERIFY(!line.port.lineCounters().available);
    line.port.setOpen(false);

    // The former handler goes back before the two comparisons, because a failing QCOMPARE leaves
    // the function at once and would keep the recording one installed.
    qInstallMessageHandler(previous);
    QCOMPARE(said.count(), 0);
    QCOMPARE(warnings, QStringList());
}

void TestSerialLine::testPortTunesEveryOpening()
{
    FakeSys sys;
    auto ioctls = std::make_shared<RecordingSerialIoctls>();
    ioctls->lineRate = 5791;
    ioctls->counters = LineCounters{true, 0, 7, 0, 0, 0};
    PortOnPty<TestSerialPort> line(1, SerialLineTuner(ioctls, sys.root.path()));
    QVERIFY(line.pty.isValid());
    // The terminal's name is known only once the port fixture exists, so the timer file comes
    // after the tuner. That works because the tuner looks at the file when a port opens, not when
    // it is constructed.
    sys.setUsbSerialTimer(ttyOf(line.pty.slavePath()), 16);

    QSignalSpy said(&line.port, &TestSerialPort::diagnostic);
    // On a closed port there is no descriptor to ask: the counts are unavailable although the fake
    // has some, and the driver is not called.
    QVERIFY(!line.port.lineCounters().available);
    QVERIFY(ioctls->calls.isEmpty());

    // Setting the rate while closed makes no driver call. It is applied and read back once at the
    // opening, which is why a single "line rate" is found among the four calls below.
    line.port.setBaud(5787);
    line.port.setOpen(true);
    QCOMPARE(said.count(), 1);
    QVERIFY(said.at(0).at(0).toString().startsWith(QStringLiteral("Test port COM1 (%1): ").arg(line.pty.slavePath())));
    QCOMPARE(line.port.lineRate().text(), QStringLiteral("asked 5787, line 5791"));
    QCOMPARE(line.port.lineCounters().parity, 7);
    // Low latency first, then the rate, then the error marks: the order of
    // the driver calls.
    QCOMPARE(ioctls->calls.size(), 4);
    // The fourth call, the counters, comes from the lineCounters() above and not from the opening,
    // which makes three.
    QVERIFY(ioctls->calls.at(0).startsWith(u"low latency "));
    QVERIFY(ioctls->calls.at(1).startsWith(u"line rate "));
    QVERIFY(ioctls->calls.at(2).startsWith(u"marks "));
    QVERIFY(ioctls->calls.at(3).startsWith(u"counters "));

    // A rate change on the open port is read back; the pump sweep goes this way.
    ioctls->lineRate = 5800;
    line.port.setBaud(5800);
    QCOMPARE(line.port.lineRate(), (LineRate{5800, 5800}));

    // Opened again (a Start): asked again, told only once.
    line.port.setOpen(false);
    QVERIFY(!line.port.lineCounters().available);
    ioctls->calls.clear();
    line.port.setOpen(true);
    // Three and not four this time, since nobody asked for the counters after the list was
    // cleared.
    QCOMPARE(ioctls->calls.size(), 3);
    QVERIFY(ioctls->calls.at(0).startsWith(u"low latency "));
    QCOMPARE(said.count(), 1);
}

void TestSerialLine::loopPortTunesItsOpening()
{
    FakeSys sys;
    auto ioctls = std::make_shared<RecordingSerialIoctls>();
    ioctls->lowLatencyTaken = false;
    ioctls->lineRate = 9600;
    PortOnPty<LoopSerialPort> line(2, SerialLineTuner(ioctls, sys.root.path()));
    QVERIFY(line.pty.isValid());
    sys.setUsbSerialTimer(ttyOf(line.pty.slavePath()), 16);

    QSignalSpy said(&line.port, &LoopSerialPort::diagnostic);
    // The advice names the port by this number, hence "Loop port COM2" below.
    line.port.setPort(2);
    for (int opening = 0; opening < 3; ++opening) {
        line.port.setOpen(true);
        line.port.setOpen(false);
    }
    QCOMPARE(said.count(), 1);
    QVERIFY(said.at(0).at(0).toString().startsWith(QStringLiteral("Loop port COM2 (%1): ").arg(line.pty.slavePath())));
    // The port is closed by now: the rate read at the last opening stays readable afterwards.
    QCOMPARE(line.port.lineRate(), (LineRate{9600, 9600}));
    QCOMPARE(ioctls->calls.filter(QStringLiteral("low latency ")).size(), 3);
}

void TestSerialLine::windowPassesDiagnosticsOn()
{
    FormFixture f;
    // Pseudo-terminals have no latency timer: a run says nothing.
    f.startWithoutSwitching();
    // Some passes have to be through before silence means anything; by then the ports have been
    // opened and used.
    QVERIFY(f.waitForPasses(3));
    f.form->btnStop->click();
    QCOMPARE(f.ui.diagnostics, QStringList());
    QCOMPARE(f.ui.errors, QStringList());

    // The signals are raised by hand on the engine's own ports, as pseudo-terminals give no cause
    // for them. This tests the way from port to operator, where each line gains the prefix
    // "vodrik2: ".
    Q_EMIT RunEngineProbe::testCom(f.form->engine())->diagnostic(QStringLiteral("test port line"));
    Q_EMIT RunEngineProbe::loopPort(f.form->engine())->diagnostic(QStringLiteral("loop port line"));
    QCOMPARE(f.ui.diagnostics,
             (QStringList{QStringLiteral("vodrik2: test port line"), QStringLiteral("vodrik2: loop port line")}));
    QCOMPARE(f.ui.messages, QStringList());
}

// Blocks sent one after the other reach the far end whole and in order.
void TestSerialLine::sendsBlocksWholeAndInOrder()
{
    PortOnPty<TestSerialPort> line(1);
    QVERIFY(line.pty.isValid());
    line.open();
    QByteArray block(100, '\0');
    // Since 7 and 256 have no common factor, the 100 values are all different, so a lost or
    // swapped byte shows at its place. They include 0 at the start and FFh at i = 73 (511 % 256 =
    // 255), which must go out unaltered.
    for (int i = 0; i < block.size(); ++i)
        block[i] = char(i * 7 % 256);
    line.port.PutString(block);
    line.port.PutString(QByteArray("A"));
    // This may drop received bytes only: the "A" sent just before must still arrive, ahead of the
    // "B".
    line.port.FlushInBuffer();
    line.port.PutString(QByteArray("B"));
    QCOMPARE(line.pty.read(102, 20000), block + "AB");
    line.port.setOpen(false);
}

void TestSerialLine::flushAfterAReportDiscardsWhatTheReadLeft_data()
{
    QTest::addColumn<int>("waiting");
    // One read takes it all: the flush has nothing left in the driver.
    QTest::newRow("a reply read whole") << 3;
    // More than one read takes: the flush must reach into the driver.
    QTest::newRow("more than one read takes") << TestSerialPort::kInputQueueSize + 900;
}

// The receive handler flushes the input after it took its reply: whatever
// the read left in the driver goes, and the next report holds only what came
// after the flush.
void TestSerialLine::flushAfterAReportDiscardsWhatTheReadLeft()
{
    QFETCH(int, waiting);
    PortOnPty<TestSerialPort> line(1);
    QVERIFY(line.pty.isValid());
    line.open();
    // One byte is enough for a report, so the lone "Z" at the end raises one too.
    line.port.setTriggerLength(1);
    QList<QByteArray> reports;
    connect(&line.port, &TestSerialPort::OnTriggerAvail, this, [&](quint16 count) {
        // The first byte is enough to tell the two writes apart. Had the flush left anything
        // behind, the second report would begin with "x" instead of "Z".
        reports.append(line.port.GetBlock(count).left(1));
        line.port.FlushInBuffer();
    });
    line.pty.write(QByteArray(waiting, 'x'));
    // "Z" may be written only after the handler has run; sent earlier, it would be flushed along
    // with the rest.
    QTRY_COMPARE_WITH_TIMEOUT(reports.size(), 1, 10000);
    line.pty.write(QByteArray("Z"));
    QTRY_COMPARE_WITH_TIMEOUT(reports.size(), 2, 10000);
    QCOMPARE(reports.at(1), QByteArray("Z"));
    line.port.setOpen(false);
}

// The terminal's marking scheme is decoded here: FFh 00h followed by a byte stands for one bad
// byte, handed on as 0 and counted, and FFh FFh stands for one real FFh, not counted.
void TestSerialLine::decodesMarks_data()
{
    QTest::addColumn<bool>("decoding");
    QTest::addColumn<QList<QByteArray>>("reads");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("marked");
    // The size is given explicitly because the texts hold zero bytes, at which a QByteArray made
    // from a plain C string would end.
    const auto b = [](const char *text, int size) { return QByteArray(text, size); };
    QTest::newRow("plain bytes") << true << QList<QByteArray>{"ABC"} << QByteArray("ABC") << 0;
    QTest::newRow("a marked byte reads as 0") << true << QList<QByteArray>{b("A\xFF\0BC", 5)} << b("A\0C", 3) << 1;
    // The literal is split before the B because B is a hex digit, and "\xFFB" would be read as one
    // escape.
    QTest::newRow("a real FFh") << true << QList<QByteArray>{b("A\xFF\xFF" "B", 4)} << b("A\xFF" "B", 3) << 0;
    QTest::newRow("a break") << true << QList<QByteArray>{b("\xFF\0\0", 3)} << b("\0", 1) << 1;
    // A read may end anywhere inside a mark, so the decoder has to carry its position from one
    // take() to the next.
    QTest::newRow("a mark over three reads")
        << true << QList<QByteArray>{b("A\xFF", 2), b("\0", 1), b("BC", 2)} << b("A\0C", 3) << 1;
    QTest::newRow("a real FFh over two reads")
        << true << QList<QByteArray>{b("\xFF", 1), b("\xFF" "A", 2)} << b("\xFF" "A", 2) << 0;
    QTest::newRow("marks one after the other")
        << true << QList<QByteArray>{b("\xFF\0A\xFF\0\xFF", 6)} << b("\0\0", 2) << 2;
    // The third byte of a mark is used up whatever it is. Were this FFh taken as the start of a
    // new mark, the Z after it would be lost or misread.
    QTest::newRow("a marked FFh") << true << QList<QByteArray>{b("\xFF\0\xFF" "Z", 4)} << b("\0Z", 2) << 1;
    QTest::newRow("no marks asked: every byte as it came")
        << false << QList<QByteArray>{b("\xFF\0A\xFF\xFF", 5)} << b("\xFF\0A\xFF\xFF", 5) << 0;
    QTest::newRow("beyond the capacity: dropped, still counted")
        << true << QList<QByteArray>{QByteArray(8, 'x'), b("\xFF\0A", 3)} << QByteArray(8, 'x') << 1;
}

void TestSerialLine::decodesMarks()
{
    QFETCH(bool, decoding);
    QFETCH(QList<QByteArray>, reads);
    QFETCH(QByteArray, bytes);
    QFETCH(int, marked);
    // The capacity of 8 belongs to the last row: eight x fill the buffer, so the zero of the mark
    // that follows finds no room, yet the mark is counted.
    ReceivedBytes input(8);
    input.setDecodingMarks(decoding);
    for (const QByteArray &read : reads)
        input.take(read);
    // The length a trigger counts is the decoded one.
    QCOMPARE(input.size(), bytes.size());
    QCOMPARE(input.takeFront(input.size()), bytes);
    QCOMPARE(input.markedTotal(), marked);
}

void TestSerialLine::halfMarkGoesWithAFlush()
{
    ReceivedBytes input(64);
    input.setDecodingMarks(true);
    input.take(QByteArray("A\xFF", 2));
    // Clearing must also forget the half-read mark. If it did not, the FFh from before and the 00h
    // and B after it would make one mark, giving a single 0 and a count of 1.
    input.clear();
    // The rest of a mark the flush cut is no mark: what follows is data.
    input.take(QByteArray("\0B", 2));
    QCOMPARE(input.takeFront(2), QByteArray("\0B", 2));
    QCOMPARE(input.markedTotal(), 0);
}

void TestSerialLine::marksAsLineErrors()
{
    // A marked byte is one bad byte: a driver that counted it as a parity
    // error too does not make two of it.
    const LineCounters before{true, 0, 3, 0, 0, 0, 1};
    const LineCounters after{true, 0, 5, 1, 0, 0, 3};
    // The exchange has parity 5 - 3 = 2, overrun 1 - 0 = 1 and marked 3 - 1 = 2. Added plainly
    // that would be 5, but the two parity errors and the two marks are the same two bytes.
    const LineCounters exchange = after.since(before);
    QCOMPARE(exchange.marked, 2);
    QCOMPARE(exchange.sum(), 3); // two bad bytes, one overrun
    QVERIFY(exchange.anyErrors());
    const LineCounters markedOnly{true, 0, 0, 0, 0, 0, 2};
    // With a driver that counts nothing, the marks alone must be enough to show errors.
    QCOMPARE(markedOnly.sum(), 2);
    QVERIFY(markedOnly.anyErrors());
    QCOMPARE(markedOnly.text(), QStringLiteral("frame 0, parity 0, overrun 0, break 0, buffer overrun 0, marked 2"));
    LineCounters run;
    run.add(exchange);
    run.add(markedOnly);
    QCOMPARE(run.marked, 4);
}

void TestSerialLine::testPortMarksThroughTheSeam()
{
    FakeSys sys;
    auto ioctls = std::make_shared<RecordingSerialIoctls>();
    PortOnPty<TestSerialPort> line(1, SerialLineTuner(ioctls, sys.root.path()));
    QVERIFY(line.pty.isValid());
    line.open();
    // One opening asks for the marks once, after the rate and other settings are in place.
    QVERIFY(ioctls->calls.filter(QStringLiteral("marks ")).size() == 1);
    QVERIFY(line.port.marksLineErrors());
    // Qt rewrites the terminal's settings on each change: marked again each time.
    ioctls->calls.clear();
    line.port.setBaud(5787);
    line.port.setParity(TParity::pEven);
    line.port.setDataBits(8);
    line.port.setStopBits(1);
    // Four settings changed on the open port, four requests; a setter that left out the request
    // would lose the marks without any sign.
    QCOMPARE(ioctls->calls.filter(QStringLiteral("marks ")).size(), 4);
    // A terminal that refuses: the port takes every byte as it comes.
    ioctls->marksTaken = false;
    // The refusal is met when the port opens again, since the marks are asked for at each opening.
    // The port must then stop decoding, or it would take real FFh bytes for the start of marks.
    line.port.setOpen(false);
    line.port.setOpen(true);
    QVERIFY(!line.port.marksLineErrors());
    line.port.setOpen(false);
}

void TestSerialLine::pseudoTerminalMarksAndKeepsFF()
{
    PortOnPty<TestSerialPort> line(1);
    QVERIFY(line.pty.isValid());
    line.open();
    line.port.setParity(TParity::pEven); // the pump panel's setting; a pseudo-terminal drops the parity itself
    // The real flags, read through a descriptor of our own on the same terminal.
    const int fd = ::open(line.pty.slavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    termios t{};
    QCOMPARE(::tcgetattr(fd, &t), 0);
    ::close(fd);
    // INPCK turns the parity check on and PARMRK has a bad byte marked. IGNPAR would drop bad
    // bytes before they could be marked, and ISTRIP would cut every byte to seven bits, so both
    // must be off.
    QVERIFY(t.c_iflag & INPCK);
    QVERIFY(t.c_iflag & PARMRK);
    QVERIFY(!(t.c_iflag & IGNPAR));
    QVERIFY(!(t.c_iflag & ISTRIP));
    QCOMPARE(line.pty.slaveBaudRate(), 9600);

    // With PARMRK the terminal doubles a real FFh; the port hands one on.
    QSignalSpy avail(&line.port, &TestSerialPort::OnTriggerAvail);
    // The trigger counts decoded bytes. The terminal delivers five, FFh FFh A FFh FFh, and the
    // port must report three.
    line.port.setTriggerLength(3);
    line.pty.write(QByteArray("\xFF"
                              "A\xFF",
                              3));
    // wait() sees only signals that come after it is called, so the count is looked at first in
    // case the report is already there.
    QVERIFY(avail.count() || avail.wait(20000));
    QCOMPARE(avail.last().at(0).value<quint16>(), quint16(3));
    QCOMPARE(line.port.GetBlock(3), QByteArray("\xFF"
                                               "A\xFF",
                                               3));
    // A pseudo-terminal carries no parity and marks nothing: no counts.
    QVERIFY(!line.port.lineCounters().available);
    line.port.setOpen(false);
}

void TestSerialLine::endingReasonInABoxWithoutTerminal_data()
{
    QTest::addColumn<bool>("stderrIsTerminal");
    QTest::addColumn<QStringList>("boxes");
    const QString line = QStringLiteral("vodrik2: cannot open test port COM7 (/dev/ttyS6): gone (fix)");
    QTest::newRow("started from a terminal") << true << QStringList{};
    QTest::newRow("started from the desktop menu") << false << QStringList{line};
}

// The ending line goes to stderr in both rows; the box is added only where nobody could see a
// terminal.
void TestSerialLine::endingReasonInABoxWithoutTerminal()
{
    QFETCH(bool, stderrIsTerminal);
    QFETCH(QStringList, boxes);
    StderrCapture capture;
    QVERIFY(capture.capturing());
    // Whatever box comes is read and closed as the operator would.
    QStringList shown;
    QTimer closer;
    closer.setInterval(20);
    // reportEnding() does not return while its box is open, so the box has to be closed from
    // within the box's own event loop. A timer started beforehand still runs there, and Enter
    // presses the default button.
    QObject::connect(&closer, &QTimer::timeout, [&shown] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            shown << box->text();
            QTest::keyClick(box, Qt::Key_Enter);
        }
    });
    closer.start();
    QtOperatorUi(stderrIsTerminal)
        .reportEnding(QStringLiteral("vodrik2: cannot open test port COM7 (/dev/ttyS6): gone (fix)"));
    closer.stop();
    QCOMPARE(capture.take(), QByteArray("vodrik2: cannot open test port COM7 (/dev/ttyS6): gone (fix)\n"));
    QCOMPARE(shown, boxes);
}

void TestSerialLine::missingTestPortSaysTheFix()
{
    FormFixture f;
    // The fixture has no device for COM 7, so the start fails on opening the test port.
    f.form->cmbCOMMS->setEditText(QStringLiteral("7"));
    f.startWithoutSwitching();
    QCOMPARE(f.ui.endedWith, 0);
    QCOMPARE(f.ui.endings.size(), 1);
    const QString line = f.ui.endings.first();
    // Only the beginning and the end are compared; the device path between them depends on where
    // the test runs.
    QVERIFY2(line.startsWith(QStringLiteral("vodrik2: cannot open test port COM7 (")), qPrintable(line));
    QVERIFY2(line.endsWith(QStringLiteral(" (no such device: plug the adapter in, or give the COM number the device"
                                          " it has now: Serial Ports, F3, lists them)")),
             qPrintable(line));
    // The same line goes out as a diagnostic, exactly once and with nothing beside it.
    QCOMPARE(f.ui.diagnostics, QStringList{line});
}

// The tests open real widgets, a form and message boxes, so this needs the main function that
// creates an application for them and not the one without a GUI.
QTEST_MAIN(TestSerialLine)
#include "tst_serialline.moc"
