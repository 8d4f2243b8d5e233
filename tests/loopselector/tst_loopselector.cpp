// The loop selector inside the window: parallel-port writes on the file that
// stands in for the I/O ports, loop-select frames on a real pseudo-terminal,
// the failure handling, the automatic stepping and the operator's edits, and
// automatic switching end to end against an echoing far end (and against the
// simulator, when it is built).

#include "../run/formfixture.h"
#include "support/runengineprobe.h"

#include "ports/ioportdevice.h"
#include "ports/loopserialport.h"
#include "ports/portoutput.h"

#include <QPlainTextEdit>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTextBlock>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <poll.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int kWaitMs = 30000; // generous: a loaded 2-core machine

// Logged when a loop is selected with port switching turned off. Several tests use it as the sign
// that selecting the loop was reached, and how often.
const QString kNotActive = u"*** LPT/COM Not Active - Loop Not Set ***"_s;

// The port is the text of the box as typed, so x or 01 appears unchanged. The two sentences are
// separated by a single carriage return.
QString failureMessage(const QString &p)
{
    return u"Selected LPT Port "_s + p + u" Not Available"_s + QChar(0x0D) + u"AUTO Switching LPT Port "_s + p +
           u" use off"_s;
}

QString failureLine(const QString &p) { return u"*** LPT Port "_s + p + u" Not Active ***"_s; }

// The bytes of the file standing in for the I/O ports.
// The port bytes of the stand-in, without its mark.
QByteArray ioPorts(const FormFixture &f) { return f.dir.readFile(u"ioports.bin"_s).left(IoPortDevice::kStandInPorts); }

// Reads the file anew on each call, so it shows the state after the latest write. The address must
// be below 65536.
quint8 ioByte(const FormFixture &f, int address) { return quint8(ioPorts(f).at(address)); }

// An empty array passes too, since both counts are 0.
bool allZero(const QByteArray &bytes) { return bytes.count('\0') == bytes.size(); }

// A value of section MAIN of the settings file; a null string when absent.
QString savedValue(const ProgramDir &dir, const QString &key)
{
    bool inMain = false;
    for (const QByteArray &raw : dir.readFile(u"Vodrik2.INI"_s).split('\n')) {
        const QString line = QString::fromLatin1(raw).trimmed();
        // A section heading switches the search on or off, so a key of the same name in another
        // section is passed over.
        if (line.startsWith(u'['))
            inMain = line.compare(u"[MAIN]"_s, Qt::CaseInsensitive) == 0;
        else if (inMain && line.section(u'=', 0, 0).trimmed() == key)
            return line.section(u'=', 1).trimmed();
    }
    return {};
}

// The log lines added since `from` lines were there.
QStringList linesSince(const FormFixture &f, qsizetype from)
{
    QStringList lines = f.logLines();
    // An empty log reads as one empty line. Left in, it would make the count 1 instead of 0, and a
    // test starting from that count would miss the first real line.
    if (lines == QStringList{QString()})
        lines.clear();
    return lines.mid(from);
}

qsizetype lineCount(const FormFixture &f) { return linesSince(f, 0).size(); }

// Decodes the loop-select frames (02h, 30h + n, 03h) arriving on the loop
// port's far end. drain() reads what is there at once, so a caller can ask for
// the selected loop without waiting for the event loop.
class LoopFrameWatch : public QObject {
public:
    // The descriptor is borrowed: the terminal pair must outlive this object. It also has to be
    // non-blocking, because drain() reads until nothing more comes.
    explicit LoopFrameWatch(int masterFd) : m_fd(masterFd), m_notifier(masterFd, QSocketNotifier::Read)
    {
        connect(&m_notifier, &QSocketNotifier::activated, this, &LoopFrameWatch::drain);
    }

    void drain()
    {
        char buf[256];
        ssize_t n = 0;
        while ((n = ::read(m_fd, buf, sizeof buf)) > 0)
            m_pending.append(buf, n);
        // A frame may arrive in pieces. Fewer than three bytes stay in m_pending until the next
        // call brings the rest.
        while (m_pending.size() >= 3) {
            // Bytes ahead of a 02h are dropped one at a time, so the decoder finds the next frame
            // after stray data.
            if (m_pending.at(0) != '\x02') {
                m_pending.remove(0, 1);
                continue;
            }
            // The digit's code less that of 0 gives the loop: 35h - 30h = 5. This suits loops of
            // one digit, which is what automatic switching walks through.
            selected.append(m_pending.at(1) - '0');
            m_pending.remove(0, 3);
            // The frame is already stored and taken out of the buffer here, so the callback sees
            // the new loop in current().
            if (onSelected)
                onSelected(selected.constLast());
        }
    }
    // -1 until the first frame has arrived.
    int current() const { return selected.isEmpty() ? -1 : selected.constLast(); }

    QList<int> selected;
    // Called from within drain(), once for each frame, so it runs before drain() returns to a
    // caller who asked for the current loop.
    std::function<void(int)> onSelected;

private:
    int m_fd;
    QSocketNotifier m_notifier;
    QByteArray m_pending;
};

// Stands in for the port output and records each write as (address, value).
class RecordingPortOutput : public PortOutput {
public:
    // The list is shared because the window owns the output object, while the test goes on reading
    // the list.
    explicit RecordingPortOutput(std::shared_ptr<QList<QPair<int, int>>> writes) : m_writes(std::move(writes)) {}
    void Out32(std::int32_t address, std::int32_t value) override { m_writes->append({address, value}); }

private:
    std::shared_ptr<QList<QPair<int, int>>> m_writes;
};

// Example: base 888 and value 2, for loop 3, give (890, 0), (888, 2), (890, 1).
QList<QPair<int, int>> switchWrites(int base, int value) { return {{base + 2, 0}, {base, value}, {base + 2, 1}}; }

// How many descriptors of this process are open on the file.
int openDescriptorsOn(const QString &path)
{
    const QString target = QFileInfo(path).canonicalFilePath();
    int count = 0;
    const QDir fds(u"/proc/self/fd"_s);
    // /proc/self/fd has one link for each open descriptor. QDir::System is needed because links to
    // terminals, pipes and the like do not count as ordinary files and would be left out.
    for (const QString &fd : fds.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
        count += QFile::symLinkTarget(fds.filePath(fd)) == target ? 1 : 0;
    return count;
}

// One stretch of a run during which one loop was selected, with the counters
// as they stood when it began.
struct Period {
    // A period ends where the next one in the list begins; the last one ends with the totals read
    // after the run.
    int loop;
    int errorsAtStart;
    int passesAtStart;
};

// Checks the periods of an automatic-switching run: errors arise while the
// faulty loop is selected, and elsewhere at most one per period: the exchange
// the switch caught in flight (its reply time may run out while the switch
// holds the window, or it was answered under the loop before).
void verifyErrorsOnlyIn(int faultyLoop, const QList<Period> &periods, int errorsAtEnd, int passesAtEnd)
{
    for (qsizetype i = 0; i < periods.size(); ++i) {
        const Period &p = periods.at(i);
        const bool last = i + 1 == periods.size();
        // The counters run through the whole run, so a period's share is a difference. With errors
        // of 0, 0 and 12 at three starts, the first period had none and the second had 12.
        const int errors = (last ? errorsAtEnd : periods.at(i + 1).errorsAtStart) - p.errorsAtStart;
        const int passes = (last ? passesAtEnd : periods.at(i + 1).passesAtStart) - p.passesAtStart;
        const QByteArray where = "period " + QByteArray::number(i) + " (loop " + QByteArray::number(p.loop) +
                                 "): " + QByteArray::number(errors) + " errors, " + QByteArray::number(passes) +
                                 " passes";
        if (p.loop == faultyLoop) {
            // The last period may have been cut short by Stop, so it need not show an error yet.
            // The same goes for the passes on a good loop, but the upper limit of one error holds
            // there too.
            if (!last)
                QVERIFY2(errors > 0, where.constData());
        } else {
            QVERIFY2(errors <= 1, where.constData());
            if (!last)
                QVERIFY2(passes > 0, where.constData());
        }
    }
}

} // namespace

// Except for the simulator test, which sets up its own directory and window, the tests work on a
// fresh FormFixture. RunEngineProbe reaches into the window's engine to call SetLoop directly,
// without a run, and to look at the loop port and at tmr2, the timer of the automatic switching.
// Results are read from the far ends, from the log and from the messages collected in ui.
class TestLoopSelector : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parallelPortWrites_data()
    {
        QTest::addColumn<QString>("lpt");
        QTest::addColumn<QString>("override");
        QTest::addColumn<int>("loop");
        QTest::addColumn<int>("base");
        QTest::addColumn<quint8>("data");
        QTest::newRow("loop 3 on LPT 1") << u"1"_s << QString() << 3 << 888 << quint8(2);
        QTest::newRow("LPT 2 is the second port") << u"2"_s << QString() << 3 << 632 << quint8(2);
        // The text is compared, not the number. 10 and 01 both lead to 632 like 2, although 01
        // would be 1 as a number.
        QTest::newRow("LPT 10 is the second port") << u"10"_s << QString() << 8 << 632 << quint8(7);
        QTest::newRow("LPT 01 is the second port") << u"01"_s << QString() << 1 << 632 << quint8(0);
        QTest::newRow("override 3040") << u"1"_s << u"3040"_s << 1 << 0x3040 << quint8(0);
        // The override is read as hexadecimal and wins over the LPT choice: LPT 2 alone would give
        // 632. Loop 6 puts 5 into the data register.
        QTest::newRow("override in lower case") << u"2"_s << u"3a0"_s << 6 << 0x3A0 << quint8(5);
        // 0 - 1 = -1, of which the port takes the low byte, FFh.
        QTest::newRow("loop 0 passes -1") << u"1"_s << QString() << 0 << 888 << quint8(0xFF);
    }
    void parallelPortWrites()
    {
        QFETCH(QString, lpt);
        QFETCH(QString, override);
        QFETCH(int, loop);
        QFETCH(int, base);
        QFETCH(quint8, data);
        FormFixture f;
        f.form->cmbLPTPORT->setEditText(lpt);
        f.form->edtPPort->setText(override);
        // The window may have logged something already, so the test compares just the lines added
        // from here on.
        const qsizetype before = lineCount(f);
        RunEngineProbe::SetLoop(f.form->engine(), loop);

        QVERIFY(f.form->engine().snapshot().loopSet);
        QVERIFY(f.ui.messages.isEmpty());
        const QString n = QString::number(loop);
        QCOMPARE(linesSince(f, before), (QStringList{u"Setting Loop Port to "_s + n, u"Loop Port Set to "_s + n}));
        // Final state: data register holds n - 1, control register 1 (after
        // the 0 that framed the data write); nothing else was touched.
        QByteArray expected(65536, '\0');
        expected[base] = char(data);
        expected[base + 2] = 1;
        QCOMPARE(ioPorts(f), expected);
        // Parallel mode leaves the loop COM port alone.
        QVERIFY(!RunEngineProbe::loopPort(f.form->engine())->Open());
    }

    void switchFailures_data()
    {
        QTest::addColumn<bool>("comm");
        QTest::addColumn<QString>("lpt");
        QTest::addColumn<QString>("override");
        QTest::addColumn<int>("loop");
        QTest::addColumn<QStringList>("loggedBefore"); // lines logged before the failure
        QTest::addColumn<QString>("reason"); // the start of the system's reason on the diagnostic line
        // Hexadecimal digits alone are accepted: a prefix, a sign or a blank makes the text
        // invalid, and the message quotes it as typed.
        QTest::newRow("override with 0x prefix")
            << false << u"1"_s << u"0x3040"_s << 1 << QStringList{} << u"'0x3040' is not a valid integer value"_s;
        QTest::newRow("override with sign")
            << false << u"2"_s << u"-3040"_s << 1 << QStringList{} << u"'-3040' is not a valid integer value"_s;
        QTest::newRow("override with blank")
            << false << u"1"_s << u" 3040"_s << 1 << QStringList{} << u"' 3040' is not a valid integer value"_s;
        // Addresses outside the I/O ports are refused before the switch is
        // announced.
        QTest::newRow("override 7FFFFFFF is refused before the log")
            << false << u"1"_s << u"7FFFFFFF"_s << 2 << QStringList{}
            << u"I/O port address 2147483647 (7FFFFFFFh) is outside 0 to FFFFh"_s;
        // -1: its control register would be I/O port 1, a DMA register on a PC.
        QTest::newRow("override FFFFFFFF is refused before the log")
            << false << u"1"_s << u"FFFFFFFF"_s << 1 << QStringList{}
            << u"I/O port address -1 (FFFFFFFFh) is outside 0 to FFFFh"_s;
        QTest::newRow("override FFFFFFFE is refused before the log")
            << false << u"1"_s << u"FFFFFFFE"_s << 3 << QStringList{}
            << u"I/O port address -2 (FFFFFFFEh) is outside 0 to FFFFh"_s;
        // The base FFFEh is still inside the range, but its control register is FFFEh + 2 =
        // 10000h, and that is the address the message names.
        QTest::newRow("override FFFE: control register past FFFFh")
            << false << u"1"_s << u"FFFE"_s << 3 << QStringList{}
            << u"I/O port address 65536 (10000h) is outside 0 to FFFFh"_s;
        // The smallest int has no predecessor, so n - 1 overflows. It is worked out after the
        // announcement, hence the one logged line, but before the first write.
        QTest::newRow("loop number overflows n - 1")
            << false << u"1"_s << QString() << std::numeric_limits<int>::min()
            << QStringList{u"Setting Loop Port to -2147483648"_s} << u"Integer overflow"_s;
        // The device names count from 0, so COM9 is /dev/ttyS8. The expected text stops after the
        // colon, since what follows is the system's own wording.
        QTest::newRow("loop COM port that does not exist")
            << true << u"9"_s << QString() << 4 << QStringList{u"Preparing to set Loop Port to 4"_s}
            << u"Cannot open COM9 (/dev/ttyS8): "_s;
        QTest::newRow("loop COM port text no number")
            << true << u"x"_s << QString() << 4 << QStringList{u"Preparing to set Loop Port to 4"_s}
            << u"'x' is not a valid integer value"_s;
    }
    void switchFailures()
    {
        QFETCH(bool, comm);
        QFETCH(QString, lpt);
        QFETCH(QString, override);
        QFETCH(int, loop);
        QFETCH(QStringList, loggedBefore);
        QFETCH(QString, reason);
        FormFixture f;
        f.form->chkComm->setChecked(comm);
        // Automatic switching is on, so the timer would start if the switch were wrongly taken for
        // a success. Setting loopSet to true below serves the same end: the failure has something
        // to clear.
        f.form->chkAutoS->setChecked(true);
        f.form->cmbLPTPORT->setEditText(lpt);
        f.form->edtPPort->setText(override);
        RunEngineProbe::setLoopSet(f.form->engine(), true);
        const qsizetype before = lineCount(f);
        RunEngineProbe::SetLoop(f.form->engine(), loop);

        // One failure gives one box for the operator and one line in the log, both naming the text
        // of the box.
        QCOMPARE(f.ui.messages, QStringList{failureMessage(lpt)});
        QCOMPARE(linesSince(f, before), loggedBefore + QStringList{failureLine(lpt)});
        // No write before the failure either.
        QVERIFY(allZero(ioPorts(f)));
        // The system's reason goes to the diagnostic line, not to the operator.
        QCOMPARE(f.ui.diagnostics.size(), 1);
        QVERIFY2(f.ui.diagnostics.constFirst().startsWith(u"vodrik2: loop switching failed: "_s + reason),
                 qPrintable(f.ui.diagnostics.constFirst()));
        // The failed switch turns port use off by itself, as its message says.
        QVERIFY(!f.form->chkUseLpt->isChecked());
        // The common end is skipped.
        QVERIFY(!f.form->engine().snapshot().loopSet);
        QVERIFY(!RunEngineProbe::tmr2(f.form->engine())->isActive());
        QVERIFY(f.ui.errors.isEmpty());
        QVERIFY(allZero(ioPorts(f)));
        QVERIFY(!RunEngineProbe::loopPort(f.form->engine())->Open());
        QCOMPARE(f.form->edtp->text(), u"0"_s);
        // Nothing went to the loop port's far end either, including in the rows that use COM mode.
        QVERIFY(f.loopPty.read(1, 100).isEmpty());

        // The next call takes the path without port switching and sets the loop.
        RunEngineProbe::SetLoop(f.form->engine(), loop);
        QCOMPARE(linesSince(f, before).constLast(), kNotActive);
        QVERIFY(f.form->engine().snapshot().loopSet);
        QVERIFY(RunEngineProbe::tmr2(f.form->engine())->isActive());
        QCOMPARE(f.ui.messages.size(), 1);
    }

    void loopPortFrames_data()
    {
        QTest::addColumn<int>("loop");
        QTest::addColumn<QByteArray>("frame");
        // The frame is written as hexadecimal text: 02, then 3 and the loop number, then 03. Loop
        // 3 gives 023303 and so 02h 33h 03h.
        QTest::newRow("loop 3") << 3 << QByteArray("\x02\x33\x03", 3);
        QTest::newRow("loop 0") << 0 << QByteArray("\x02\x30\x03", 3);
        // The frame text "0231003" has seven digits; its last one is lost.
        QTest::newRow("loop 10") << 10 << QByteArray("\x02\x31\x00", 3);
        // The text is 0231203: pairs 02, 31, 20, and the last 3 is lost.
        QTest::newRow("loop 12") << 12 << QByteArray("\x02\x31\x20", 3);
    }
    void loopPortFrames()
    {
        QFETCH(int, loop);
        QFETCH(QByteArray, frame);
        FormFixture f;
        f.form->chkComm->setChecked(true);
        f.form->cmbLPTPORT->setEditText(u"2"_s);
        const QString n = QString::number(loop);
        // The second pass shows that the port can be opened again after the first closed it, and
        // that the display in edtp counts the frames: 1, then 2.
        for (int pass = 1; pass <= 2; ++pass) {
            const qsizetype before = lineCount(f);
            RunEngineProbe::SetLoop(f.form->engine(), loop);
            QVERIFY(f.form->engine().snapshot().loopSet);
            QCOMPARE(f.loopPty.read(3), frame);
            QVERIFY(!RunEngineProbe::loopPort(f.form->engine())->Open());
            QCOMPARE(linesSince(f, before),
                     (QStringList{u"Preparing to set Loop Port to "_s + n, u"Setting Loop Port to "_s + n,
                                  u"......... "_s, u"Com2 Loop Port Set to "_s + n, u"Clear and close Loop Port"_s}));
            QCOMPARE(f.form->edtp->text(), QString::number(pass));
        }
        QVERIFY(f.ui.messages.isEmpty());
        QVERIFY(allZero(ioPorts(f)));
    }

    void negativeLoopLeavesTheLoopPortOpen()
    {
        FormFixture f;
        f.form->chkComm->setChecked(true);
        f.form->cmbLPTPORT->setEditText(u"2"_s);
        const qsizetype before = lineCount(f);
        // The frame text is 023-303, whose second pair, 3-, is no number. The port has been opened
        // by then and the failure skips the closing, so it stays open; the line that announces the
        // setting is not reached.
        RunEngineProbe::SetLoop(f.form->engine(), -3);
        QCOMPARE(linesSince(f, before), (QStringList{u"Preparing to set Loop Port to -3"_s, failureLine(u"2"_s)}));
        QCOMPARE(f.ui.messages, QStringList{failureMessage(u"2"_s)});
        QVERIFY(RunEngineProbe::loopPort(f.form->engine())->Open());
        QVERIFY(!f.form->engine().snapshot().loopSet);

        // The next switch finds the port open, uses it and closes it.
        f.form->chkUseLpt->setChecked(true);
        RunEngineProbe::SetLoop(f.form->engine(), 4);
        // Four bytes are asked for although a frame has three, so that a leftover of the failed
        // switch would show up here.
        QCOMPARE(f.loopPty.read(4, 500), QByteArray("\x02\x34\x03", 3));
        QVERIFY(!RunEngineProbe::loopPort(f.form->engine())->Open());
        QVERIFY(f.form->engine().snapshot().loopSet);
        QCOMPARE(f.form->edtp->text(), u"1"_s);
    }

    // A failed switch left the loop port open on COM2; the operator then
    // chose COM3: the open port is closed and the new number opened.
    void changedLoopComPortAfterAFailedSwitch()
    {
        FormFixture f;
        PtyPair third;
        // The mapping is written again with a third port. The entries for COM1, COM2 and the I/O
        // port file are repeated because the call states the whole mapping.
        f.dir.mapPorts({{1, f.testPty.slavePath()}, {2, f.loopPty.slavePath()}, {3, third.slavePath()}},
                       f.dir.filePath(u"ioports.bin"_s));
        f.form->chkComm->setChecked(true);
        f.form->cmbLPTPORT->setEditText(u"2"_s);
        RunEngineProbe::SetLoop(f.form->engine(), -3);
        QVERIFY(RunEngineProbe::loopPort(f.form->engine())->Open());
        // The fixture's own descriptor keeps the slave alive; the second is the tool's.
        QCOMPARE(openDescriptorsOn(f.loopPty.slavePath()), 2);

        f.form->chkUseLpt->setChecked(true);
        f.form->cmbLPTPORT->setEditText(u"3"_s);
        const qsizetype before = lineCount(f);
        RunEngineProbe::SetLoop(f.form->engine(), 4);
        QCOMPARE(third.read(3, kWaitMs), QByteArray("\x02\x34\x03", 3));
        // The count falls from 2 to 1, so the tool's own descriptor on the old device is gone and
        // not merely unused.
        QCOMPARE(openDescriptorsOn(f.loopPty.slavePath()), 1);
        QVERIFY(f.loopPty.read(1, 200).isEmpty());
        QCOMPARE(RunEngineProbe::loopPort(f.form->engine())->Port(), 3);
        QVERIFY(!RunEngineProbe::loopPort(f.form->engine())->Open());
        QCOMPARE(openDescriptorsOn(third.slavePath()), 1);
        QVERIFY(f.form->engine().snapshot().loopSet);
        QCOMPARE(linesSince(f, before),
                 (QStringList{u"Preparing to set Loop Port to 4"_s, u"Setting Loop Port to 4"_s, u"......... "_s,
                              u"Com3 Loop Port Set to 4"_s, u"Clear and close Loop Port"_s}));
        // The single box belongs to the first, failed switch.
        QCOMPARE(f.ui.messages.size(), 1);
    }

    // The loop port stays open LoopWait ms after the frame: the unit needs the
    // time to take it. Seen from the far end, the close comes after the frame,
    // and not before a good part of LoopWait has passed (a lower bound only:
    // the watcher may be late to see the frame on a loaded machine).
    void loopWaitHoldsThePortOpenAfterTheFrame()
    {
        FormFixture f;
        f.form->chkComm->setChecked(true);
        f.form->cmbLPTPORT->setEditText(u"2"_s);
        // Long enough that the time between frame and close stands out clearly from the delays of
        // a busy machine.
        RunEngineProbe::setMillDelay(f.form->engine(), 1500);
        const int watch = ::inotify_init1(IN_CLOEXEC);
        QVERIFY(watch >= 0);
        const auto closeWatch = qScopeGuard([watch] { ::close(watch); });
        // Which of the two close events comes depends on how the port was opened, so both are
        // watched. The watch is set before SetLoop, or the close could be missed.
        QVERIFY(::inotify_add_watch(watch, QFile::encodeName(f.loopPty.slavePath()).constData(),
                                    IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) >= 0);

        using Clock = std::chrono::steady_clock;
        QByteArray frame;
        Clock::time_point frameSeen, closeSeen;
        bool closed = false;
        // SetLoop holds the calling thread for the whole wait, so the far end has to be watched
        // from a second one. The variables above need no lock: from here to join() only the
        // watcher touches them, and the test reads them afterwards.
        std::thread watcher([&] {
            const Clock::time_point giveUp = Clock::now() + std::chrono::milliseconds(kWaitMs);
            while (!closed && Clock::now() < giveUp) {
                // After the third byte the terminal is no longer asked for input, and poll then
                // waits for the close.
                pollfd fds[2] = {{f.loopPty.masterFd(), short(frame.size() < 3 ? POLLIN : 0), 0}, {watch, POLLIN, 0}};
                // The limit of one second lets the loop look at giveUp again even when nothing
                // happens, so join() cannot hang for ever.
                if (::poll(fds, 2, 1000) <= 0)
                    continue;
                if (fds[0].revents & POLLIN) {
                    char buf[16];
                    const ssize_t n = ::read(f.loopPty.masterFd(), buf, sizeof buf);
                    if (n > 0)
                        frame.append(buf, n);
                    if (frame.size() >= 3)
                        frameSeen = Clock::now();
                }
                if (fds[1].revents & POLLIN) {
                    // The kernel writes inotify_event structures into the buffer, so it is aligned
                    // for them and not merely for char.
                    alignas(inotify_event) char events[4096];
                    // The events are read in either case, but a close counts only after the whole
                    // frame was seen. An earlier one says nothing about the wait.
                    if (::read(watch, events, sizeof events) > 0 && frame.size() >= 3) {
                        closeSeen = Clock::now();
                        closed = true;
                    }
                }
            }
        });
        RunEngineProbe::SetLoop(f.form->engine(), 6);
        watcher.join();

        QCOMPARE(frame, QByteArray("\x02\x36\x03", 3));
        QVERIFY(closed);
        QVERIFY(!RunEngineProbe::loopPort(f.form->engine())->Open());
        // A third of the 1500 ms is demanded. If the watcher sees the frame late, the measured
        // time gets shorter, not longer.
        const auto held = std::chrono::duration_cast<std::chrono::milliseconds>(closeSeen - frameSeen).count();
        QVERIFY2(held >= 500, qPrintable(u"closed %1 ms after the frame"_s.arg(held)));
    }

    void useLptOffTouchesNoPort_data()
    {
        QTest::addColumn<bool>("comm");
        QTest::addColumn<bool>("autoS");
        QTest::newRow("parallel mode") << false << false;
        QTest::newRow("loop COM port mode, auto switching") << true << true;
    }
    void useLptOffTouchesNoPort()
    {
        QFETCH(bool, comm);
        QFETCH(bool, autoS);
        FormFixture f;
        // With port use off, neither of the two modes may reach its device. The loop still counts
        // as set, and the timer follows the automatic-switching box.
        f.form->chkUseLpt->setChecked(false);
        f.form->chkComm->setChecked(comm);
        f.form->chkAutoS->setChecked(autoS);
        f.form->cmbLPTPORT->setEditText(u"2"_s);
        const qsizetype before = lineCount(f);
        RunEngineProbe::SetLoop(f.form->engine(), 3);
        QCOMPARE(linesSince(f, before), QStringList{kNotActive});
        QVERIFY(f.form->engine().snapshot().loopSet);
        QCOMPARE(RunEngineProbe::tmr2(f.form->engine())->isActive(), autoS);
        QVERIFY(allZero(ioPorts(f)));
        QVERIFY(!RunEngineProbe::loopPort(f.form->engine())->Open());
        QVERIFY(f.loopPty.read(1, 100).isEmpty());
        QCOMPARE(f.form->edtp->text(), u"0"_s);
    }

    void enablingARunningTimerKeepsItsCountdown()
    {
        FormFixture f;
        f.form->chkUseLpt->setChecked(false);
        f.form->chkAutoS->setChecked(true);
        // Precise, so the remaining time is not rounded.
        RunEngineProbe::tmr2(f.form->engine())->setTimerType(Qt::PreciseTimer);
        RunEngineProbe::tmr2(f.form->engine())->setInterval(10000);
        RunEngineProbe::tmr2(f.form->engine())->start();
        const int before = RunEngineProbe::tmr2(f.form->engine())->remainingTime();
        RunEngineProbe::SetLoop(f.form->engine(), 2); // holds the window for at least 200 ms
        QVERIFY(RunEngineProbe::tmr2(f.form->engine())->isActive());
        // Starting the timer again would bring the remaining time back to about 10000. As it runs
        // on, the 200 ms spent in SetLoop must be missing from it; 50 ms of that are allowed as
        // slack.
        QVERIFY2(RunEngineProbe::tmr2(f.form->engine())->remainingTime() <= before - 150,
                 qPrintable(u"%1 -> %2"_s.arg(before).arg(RunEngineProbe::tmr2(f.form->engine())->remainingTime())));
    }

    void intervalSetByStart_data()
    {
        QTest::addColumn<QString>("seconds");
        QTest::addColumn<int>("interval");
        QTest::newRow("3") << u"3"_s << 3000;
        QTest::newRow(".5") << u".5"_s << 500;
        QTest::newRow(".125") << u".125"_s << 125;
        QTest::newRow("12") << u"12"_s << 12000;
        QTest::newRow("5.2") << u"5.2"_s << 5200;
        // This text and the next fall back to 3000 ms although they are valid numbers.
        QTest::newRow("0.5 not offered") << u"0.5"_s << 3000;
        QTest::newRow("10 not offered") << u"10"_s << 3000;
        QTest::newRow("empty") << QString() << 3000;
    }
    void intervalSetByStart()
    {
        QFETCH(QString, seconds);
        QFETCH(int, interval);
        FormFixture f;
        f.form->edt1->setText(seconds);
        f.startWithoutSwitching();
        QVERIFY(f.ui.errors.isEmpty());
        QCOMPARE(RunEngineProbe::tmr2(f.form->engine())->interval(), interval);
        // The line shows that Start got past the interval and selected the loop.
        QVERIFY(f.logLines().contains(kNotActive));
    }

    void intervalTextThatIsNoNumberLeavesStart()
    {
        FormFixture f;
        f.form->edt1->setText(u".5.2"_s);
        f.startWithoutSwitching();
        QCOMPARE(f.ui.errors, QStringList{u"'.5.2' is not a valid floating point value"_s});
        // Start ended before selecting the loop.
        QVERIFY(!f.logLines().contains(kNotActive));
        QVERIFY(!f.form->engine().snapshot().loopSet);
        // The interval from before Start is kept, because the bad text raises before a new one is
        // set.
        QCOMPARE(RunEngineProbe::tmr2(f.form->engine())->interval(), 3000);
    }

    void counterDisplayShownByStart_data()
    {
        QTest::addColumn<bool>("autoS");
        QTest::addColumn<bool>("comm");
        QTest::addColumn<bool>("shown");
        // The display needs both boxes: automatic switching and the loop COM port.
        QTest::newRow("auto switching on the loop COM port") << true << true << true;
        QTest::newRow("auto switching on the parallel port") << true << false << false;
        QTest::newRow("loop COM port without auto switching") << false << true << false;
    }
    void counterDisplayShownByStart()
    {
        QFETCH(bool, autoS);
        QFETCH(bool, comm);
        QFETCH(bool, shown);
        FormFixture f;
        f.form->show();
        f.form->chkAutoS->setChecked(autoS);
        f.form->chkComm->setChecked(comm);
        f.form->cmbLPTPORT->setEditText(u"2"_s);
        f.form->btnStart->click();
        QVERIFY(f.ui.errors.isEmpty());
        QCOMPARE(f.form->edtp->isVisible(), shown);
        QCOMPARE(f.form->edtf->isVisible(), shown);
        // Start itself selects a loop, which sends one frame in COM mode. The count goes up even
        // when the display is hidden, as in the third row.
        QCOMPARE(f.form->edtp->text(), comm ? u"1"_s : u"0"_s);
        QCOMPARE(f.form->edtf->text(), u"0"_s);
    }

    void automaticStep_data()
    {
        QTest::addColumn<QString>("loopText");
        QTest::addColumn<QString>("next");
        QTest::newRow("1 to 2") << u"1"_s << u"2"_s;
        QTest::newRow("7 to 8") << u"7"_s << u"8"_s;
        QTest::newRow("8 to 1") << u"8"_s << u"1"_s;
        // From 8 upwards the step leads to 1; below that it adds one, so 0 gives 1 and -3 gives
        // -2.
        QTest::newRow("typed 10 to 1") << u"10"_s << u"1"_s;
        QTest::newRow("typed 0 to 1") << u"0"_s << u"1"_s;
        QTest::newRow("typed -3 to -2") << u"-3"_s << u"-2"_s;
        // The null text marks the row in which the step must fail.
        QTest::newRow("no number") << u"abc"_s << QString();
    }
    void automaticStep()
    {
        QFETCH(QString, loopText);
        QFETCH(QString, next);
        FormFixture f;
        f.startWithoutSwitching();
        f.form->setLoopText(loopText);
        const qsizetype before = lineCount(f);
        // A running timer without automatic switching, as after a change of
        // the display mode: one step, then the timer stays off.
        RunEngineProbe::tmr2(f.form->engine())->setInterval(100);
        RunEngineProbe::tmr2(f.form->engine())->start();
        // Ends on either outcome, a logged step or an error, so the failing row does not sit out
        // the full limit.
        QVERIFY(waitUntil([&] { return lineCount(f) > before || !f.ui.errors.isEmpty(); }, kWaitMs));
        // Three intervals of the timer: a second step would show up in the log within this time.
        runEventsFor(300);
        QVERIFY(!RunEngineProbe::tmr2(f.form->engine())->isActive());
        if (next.isNull()) {
            QCOMPARE(f.ui.errors, QStringList{u"'abc' is not a valid integer value"_s});
            // A failed step leaves the operator's text in the box.
            QCOMPARE(f.form->cmbLOOP->currentText(), loopText);
            QCOMPARE(lineCount(f), before);
            return;
        }
        QVERIFY(f.ui.errors.isEmpty());
        QCOMPARE(f.form->cmbLOOP->currentText(), next);
        // One SetLoop per step: the program's own write to the loop box does
        // not run its change handler.
        QCOMPARE(linesSince(f, before), QStringList{kNotActive});
    }

    void automaticStepSelectsTheLoop()
    {
        FormFixture f;
        f.form->setLoopText(u"4"_s);
        f.form->chkAutoS->setChecked(true);
        RunEngineProbe::tmr2(f.form->engine())->setInterval(100);
        RunEngineProbe::tmr2(f.form->engine())->start();
        // 5 in the data register stands for loop 6, two steps on from 4. The 1 at 890 is the last
        // write of a switch.
        QVERIFY(waitUntil([&] { return ioByte(f, 888) == 5 && ioByte(f, 890) == 1; }, kWaitMs));
        QCOMPARE(f.form->cmbLOOP->currentText(), u"6"_s);
        // Stepping goes on without a run while the box is checked.
        QVERIFY(waitUntil([&] { return f.form->cmbLOOP->currentText() == u"7"_s; }, kWaitMs));
        QVERIFY(f.ui.messages.isEmpty());
    }

    void autoSwitchMouseUp_data()
    {
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("checkedBefore");
        QTest::addColumn<bool>("timerBefore");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("checkedAfter");
        QTest::addColumn<bool>("timerAfter");
        QTest::addColumn<bool>("saved");
        QTest::newRow("left click checks during a run") << true << false << false << u"left"_s << true << true << true;
        QTest::newRow("left click unchecks during a run")
            << true << true << true << u"left"_s << false << false << true;
        // The right button does not change the box, but releasing it still runs the handler, which
        // sets the timer to match the box as it is and saves. Here the timer starts; in the next
        // row it stops.
        QTest::newRow("right button over checked box during a run")
            << true << true << false << u"right"_s << true << true << true;
        QTest::newRow("right button over unchecked box during a run")
            << true << false << true << u"right"_s << false << false << true;
        // The key changes the box without a mouse release, so neither the timer nor the settings
        // follow.
        QTest::newRow("space bar during a run") << true << false << false << u"space"_s << true << false << false;
        // Outside a run a click does not start the timer. Unchecking, in the next row, does stop
        // one that is running.
        QTest::newRow("left click checks outside a run")
            << false << false << false << u"left"_s << true << false << false;
        QTest::newRow("left click unchecks outside a run")
            << false << true << true << u"left"_s << false << false << false;
        QTest::newRow("right button outside a run") << false << true << false << u"right"_s << true << false << false;
    }
    void autoSwitchMouseUp()
    {
        QFETCH(bool, running);
        QFETCH(bool, checkedBefore);
        QFETCH(bool, timerBefore);
        QFETCH(QString, action);
        QFETCH(bool, checkedAfter);
        QFETCH(bool, timerAfter);
        QFETCH(bool, saved);
        FormFixture f;
        f.form->show();
        // The clicks below go through the window, which must be on the screen first.
        QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
        if (running)
            f.startWithoutSwitching(); // saves Loop=1, AutoLoop=N
        // Changed after Start: the settings show whether the handler saved.
        f.form->setLoopText(u"7"_s);
        f.form->chkAutoS->setChecked(checkedBefore);
        // A minute is longer than the test takes, so no step changes the loop while it looks.
        RunEngineProbe::tmr2(f.form->engine())->setInterval(60000);
        if (timerBefore)
            RunEngineProbe::tmr2(f.form->engine())->start();

        // Both buttons press the middle of the box; the key goes to it directly, without a mouse
        // event.
        QCheckBox *box = f.form->chkAutoS;
        if (action == u"left"_s)
            QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
        else if (action == u"right"_s)
            QTest::mouseClick(box, Qt::RightButton, {}, box->rect().center());
        else
            QTest::keyClick(box, Qt::Key_Space);

        QCOMPARE(box->isChecked(), checkedAfter);
        QCOMPARE(RunEngineProbe::tmr2(f.form->engine())->isActive(), timerAfter);
        // Without a run nothing has been saved, so the key is missing altogether.
        if (!running) {
            QVERIFY(savedValue(f.dir, u"Loop"_s).isNull());
        } else if (saved) {
            QCOMPARE(savedValue(f.dir, u"Loop"_s), u"7"_s);
            QCOMPARE(savedValue(f.dir, u"AutoLoop"_s), checkedAfter ? u"Y"_s : u"N"_s);
        } else {
            // These are the values from Start. The 7 set afterwards would appear here if the
            // handler had saved.
            QCOMPARE(savedValue(f.dir, u"Loop"_s), u"1"_s);
            QCOMPARE(savedValue(f.dir, u"AutoLoop"_s), u"N"_s);
        }
        QVERIFY(f.ui.errors.isEmpty());
    }

    void loopBoxEdits_data()
    {
        QTest::addColumn<bool>("running");
        QTest::addColumn<QString>("edit"); // keys typed over the selected text; "<bs>" empties the box
        QTest::addColumn<QString>("textAfter");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("error");
        // The two lines that one completed switch on the parallel port adds to the log.
        const auto set = [](int n) {
            return QStringList{u"Setting Loop Port to %1"_s.arg(n), u"Loop Port Set to %1"_s.arg(n)};
        };
        // Each keystroke that changes the text switches at once: first 1, then 12.
        QTest::newRow("typing 12 during a run switches twice")
            << true << u"12"_s << u"12"_s << set(1) + set(12) << QString();
        QTest::newRow("typing 12 outside a run") << false << u"12"_s << u"12"_s << QStringList{} << QString();
        // An emptied box is filled with 1 again, and during a run that counts as choosing loop 1.
        QTest::newRow("emptied box during a run") << true << u"<bs>"_s << u"1"_s << set(1) << QString();
        QTest::newRow("emptied box outside a run") << false << u"<bs>"_s << u"1"_s << QStringList{} << QString();
        // Return confirms what the key 5 already did and must not switch a second time.
        QTest::newRow("typing 5 and Return during a run switches once")
            << true << u"5<return>"_s << u"5"_s << set(5) << QString();
        QTest::newRow("arrow key picks the next item during a run")
            << true << u"<down>"_s << u"2"_s << set(2) << QString();
        QTest::newRow("text that is no number during a run")
            << true << u"x"_s << u"x"_s << QStringList{} << u"'x' is not a valid integer value"_s;
    }
    void loopBoxEdits()
    {
        QFETCH(bool, running);
        QFETCH(QString, edit);
        QFETCH(QString, textAfter);
        QFETCH(QStringList, lines);
        QFETCH(QString, error);
        FormFixture f;
        if (running)
            f.form->btnStart->click(); // parallel port mode, loop 1
        QVERIFY(f.ui.errors.isEmpty());
        const qsizetype before = lineCount(f);
        QLineEdit *text = f.form->cmbLOOP->lineEdit();
        // With the old text selected, the first key replaces it instead of adding to it.
        text->selectAll();
        if (edit == u"<bs>"_s)
            QTest::keyClick(text, Qt::Key_Backspace);
        else if (edit == u"<down>"_s)
            QTest::keyClick(f.form->cmbLOOP, Qt::Key_Down);
        else if (edit.endsWith(u"<return>"_s)) {
            // The marker <return> is 8 characters long, so 5<return> leaves 5 to be typed.
            QTest::keyClicks(text, edit.chopped(8));
            QTest::keyClick(text, Qt::Key_Return);
        } else
            QTest::keyClicks(text, edit);
        QCOMPARE(f.form->cmbLOOP->currentText(), textAfter);
        QCOMPARE(linesSince(f, before), lines);
        QCOMPARE(f.ui.errors, error.isNull() ? QStringList{} : QStringList{error});
        // After two switches the register holds the later one: typing 12 leaves 11.
        if (!lines.isEmpty())
            QCOMPARE(int(ioByte(f, 888)), textAfter.toInt() - 1);
        // The program's own write to the box runs nothing.
        const qsizetype afterEdit = lineCount(f);
        f.form->setLoopText(u"5"_s);
        // An empty text set by the program stays empty, unlike one left by the operator, which
        // becomes 1.
        f.form->setLoopText(QString());
        QCOMPARE(lineCount(f), afterEdit);
        QCOMPARE(f.form->cmbLOOP->currentText(), QString());
    }

    void loopPortRepliesAreDiscarded()
    {
        FormFixture f;
        f.form->chkComm->setChecked(true);
        f.form->cmbLPTPORT->setEditText(u"2"_s);
        RunEngineProbe::SetLoop(f.form->engine(), -1); // fails after the opening: the port stays open
        QVERIFY(RunEngineProbe::loopPort(f.form->engine())->Open());
        QCOMPARE(f.ui.messages.size(), 1); // the failed switch's box
        QSignalSpy arrived(RunEngineProbe::loopPort(f.form->engine()), &LoopSerialPort::dataAvailable);
        f.loopPty.write("\x06reply");
        QVERIFY(arrived.wait(kWaitMs));
        runEventsFor(100);
        // The text was already taken by the program when it arrived, so nothing is left for this
        // call, and no error was raised on the way.
        QVERIFY(RunEngineProbe::loopPort(f.form->engine())->ReceiveStr().isEmpty());
        QVERIFY(f.ui.errors.isEmpty());
    }

    // The reason of a failed switch and the loss of a loop port left open by
    // it reach the diagnostic line, not the operator.
    void lostLoopPortLeavesADiagnosticLine()
    {
        FormFixture f;
        f.form->chkComm->setChecked(true);
        f.form->cmbLPTPORT->setEditText(u"2"_s);
        RunEngineProbe::SetLoop(f.form->engine(), -1);
        QVERIFY(RunEngineProbe::loopPort(f.form->engine())->Open());
        QCOMPARE(f.ui.diagnostics.size(), 1);
        QVERIFY2(f.ui.diagnostics.constFirst().startsWith(u"vodrik2: loop switching failed: "_s),
                 qPrintable(f.ui.diagnostics.constFirst()));
        QSignalSpy lost(RunEngineProbe::loopPort(f.form->engine()), &LoopSerialPort::deviceLost);
        f.loopPty.closeMaster();
        // The signal may have come before the wait begins, in which case waiting for another would
        // run into the limit.
        QVERIFY(lost.count() || lost.wait(kWaitMs));
        QCOMPARE(f.ui.diagnostics.size(), 2);
        // The line repeats the text that the signal carries. It is the second one: the first
        // belongs to the failed switch, as does the single message box counted below.
        QCOMPARE(f.ui.diagnostics.at(1), u"vodrik2: loop port lost: "_s + lost.constFirst().constFirst().toString());
        QCOMPARE(f.ui.messages.size(), 1);
        QVERIFY(f.ui.errors.isEmpty());
    }

    // The order of the three parallel-port writes, as the window makes them:
    // control register 0, data register n - 1, control register 1; at Start
    // and again when the operator types another loop during the run.
    void parallelWritesInOrder_data()
    {
        QTest::addColumn<QString>("lpt");
        QTest::addColumn<QString>("override");
        QTest::addColumn<QString>("loop");
        QTest::addColumn<int>("base");
        QTest::newRow("Start with loop 3 on LPT 1") << u"1"_s << QString() << u"3"_s << 888;
        QTest::newRow("LPT 2, loop 8") << u"2"_s << QString() << u"8"_s << 632;
        QTest::newRow("override 3040, loop 1") << u"1"_s << u"3040"_s << u"1"_s << 0x3040;
        QTest::newRow("loop 0 passes -1 as it is") << u"1"_s << QString() << u"0"_s << 888;
    }
    void parallelWritesInOrder()
    {
        QFETCH(QString, lpt);
        QFETCH(QString, override);
        QFETCH(QString, loop);
        QFETCH(int, base);
        FormFixture f;
        auto writes = std::make_shared<QList<QPair<int, int>>>();
        // The fixture's window is destroyed before its replacement is built. A plain assignment
        // would create the new one first, and for a moment two windows would share one directory.
        f.form.reset();
        f.form = std::make_unique<TTestForm>(f.ui, f.dir.path(), std::make_unique<RecordingPortOutput>(writes));
        f.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
        f.form->cmbLPTPORT->setEditText(lpt);
        f.form->edtPPort->setText(override);
        f.form->setLoopText(loop);

        QTest::mouseClick(f.form->btnStart, Qt::LeftButton);
        QVERIFY(f.ui.errors.isEmpty());
        QVERIFY(f.ui.messages.isEmpty());
        // Start makes exactly one switch. For loop 0 the expected value is -1, since the recorder
        // sees the number before it is cut to a byte.
        QCOMPARE(*writes, switchWrites(base, loop.toInt() - 1));

        QLineEdit *text = f.form->cmbLOOP->lineEdit();
        text->selectAll();
        QTest::keyClicks(text, u"5"_s);
        // The list is not emptied between the two steps, so this also shows that nothing else was
        // written in between. Loop 5 gives the value 4.
        QCOMPARE(*writes, switchWrites(base, loop.toInt() - 1) + switchWrites(base, 4));
        QTest::mouseClick(f.form->btnStop, Qt::LeftButton);
        QVERIFY(f.ui.errors.isEmpty());
        // The recorder took the place of the real port output, so the file stays as it was made.
        QCOMPARE(ioPorts(f), QByteArray(65536, '\0'));
    }

    // An address typed outside the I/O ports, then Start: the port output
    // is not called at all, and the log never says the loop was being set.
    void refusedAddressWritesNothing()
    {
        FormFixture f;
        auto writes = std::make_shared<QList<QPair<int, int>>>();
        f.form.reset();
        f.form = std::make_unique<TTestForm>(f.ui, f.dir.path(), std::make_unique<RecordingPortOutput>(writes));
        f.form->edtPPort->setFocus();
        f.form->edtPPort->selectAll();
        QTest::keyClicks(f.form->edtPPort, u"FFFE"_s);
        QTest::mouseClick(f.form->btnStart, Qt::LeftButton);
        QCOMPARE(f.ui.messages, QStringList{failureMessage(u"1"_s)});
        QCOMPARE(*writes, (QList<QPair<int, int>>{}));
        // The failure stands in the log right before the saving of the settings: no line says that
        // the loop was being set, and Start goes on after the failure.
        QCOMPARE(f.logLines().mid(2, 2), (QStringList{failureLine(u"1"_s), u"Saving Current Config "_s}));
        QVERIFY(!f.form->chkUseLpt->isChecked());
        QTest::mouseClick(f.form->btnStop, Qt::LeftButton);
    }

    // Automatic switching through the loop COM port walks loops 1..8 and back
    // to 1 while the exchange runs; the far end answers wrongly only while
    // loop 5 is selected, as the frames on the loop port say.
    void autoSwitchingEndToEnd()
    {
        FormFixture f;
        LoopFrameWatch watch(f.loopPty.masterFd());
        f.peer.setRule([&watch](const QByteArray &bytes) {
            watch.drain(); // a frame sent before this byte decides
            // Outside loop 5 the far end sends back what it got.
            if (watch.current() != 5)
                return bytes;
            QByteArray wrong = bytes;
            for (char &c : wrong)
                c = char(c ^ 0x01);
            return wrong;
        });
        QList<Period> periods;
        watch.onSelected = [&](int loop) {
            // The counters are taken when the frame is seen at the far end, which is where the
            // period of the new loop begins.
            periods.append({loop, f.form->engine().snapshot().errors, f.form->engine().snapshot().passes});
        };
        // The rule refers to watch, which is destroyed before the fixture. The guard, declared
        // later still, goes first and puts back a plain echo that refers to nothing.
        const auto echoAgain = qScopeGuard([&f] { f.peer.setRule([](const QByteArray &bytes) { return bytes; }); });

        TTestForm &w = *f.form;
        w.Str->setChecked(false);
        w.edt1->setText(u".5"_s);
        w.chkAutoS->setChecked(true);
        w.chkComm->setChecked(true);
        w.cmbLPTPORT->setEditText(u"2"_s);
        w.btnStart->click();
        QVERIFY(f.ui.errors.isEmpty());
        QCOMPARE(RunEngineProbe::tmr2(w.engine())->interval(), 500);

        const QList<int> walk{1, 2, 3, 4, 5, 6, 7, 8, 1};
        // Nine selections are eight steps of 500 ms, plus the waits of the switches; the two
        // minutes are meant for a loaded machine.
        QVERIFY2(waitUntil([&] { return watch.selected.size() >= walk.size(); }, 120000),
                 qPrintable(u"loops selected: %1"_s.arg(watch.selected.size())));
        w.btnStop->click();
        // Frames sent shortly before Stop may still be on their way. They have to be read before
        // the number of frames can be compared with the program's own count.
        runEventsFor(200);
        watch.drain();
        // More loops than the walk may have been selected by the time Stop took effect, so the
        // beginning alone is compared.
        QCOMPARE(watch.selected.mid(0, walk.size()), walk);
        QCOMPARE(w.edtp->text(), QString::number(watch.selected.size()));
        QVERIFY(w.edtp->isVisibleTo(&w));
        QVERIFY(f.ui.messages.isEmpty());
        QVERIFY(f.ui.errors.isEmpty());
        // Without this check, a run in which the wrong replies went unnoticed would be judged by
        // its periods alone.
        QVERIFY(w.engine().snapshot().errors > 0);
        verifyErrorsOnlyIn(5, periods, w.engine().snapshot().errors, w.engine().snapshot().passes);
    }

    // The same against the simulated unit, with its fault given for loop 5.
    void autoSwitchingAgainstTheSimulator()
    {
#ifndef ZQX_SIM_PATH
        QSKIP("zqx-sim is not part of this build");
#else
        ProgramDir dir;
        QProcess sim;
        QByteArray simOut;
        // The output is gathered as it comes, because both the wait for the ready line and the
        // check at the end search the whole of it.
        connect(&sim, &QProcess::readyReadStandardOutput, &sim, [&] { simOut += sim.readAllStandardOutput(); });
        sim.setProgram(QStringLiteral(ZQX_SIM_PATH));
        // The settings file lies in the directory that the window below is opened on, so both
        // sides work with the same one. The fault is given for loop 5, as in the test before.
        sim.setArguments(
            {u"--settings"_s, dir.filePath(u"Vodrik2.INI"_s), u"--loop-fault"_s, u"5:corrupt=100"_s, u"--quiet"_s});
        sim.start();
        // The wait also ends when the process dies, so a failed start is reported at once together
        // with its error output.
        QVERIFY2(
            waitUntil([&] { return simOut.contains("zqx-sim ready") || sim.state() == QProcess::NotRunning; }, kWaitMs),
            simOut.constData());
        QVERIFY2(simOut.contains("zqx-sim ready"), (simOut + sim.readAllStandardError()).constData());

        RecordingUi ui;
        QList<Period> periods;
        const QRegularExpression switched(u"^Com2 Loop Port Set to (\\d+)$"_s);
        TTestForm w(ui, dir.path());
        // The far end belongs to another process here, so the loop changes are read from the log:
        // whenever its text changes, the last line is matched against the pattern. The next line
        // added replaces it as the last, so a switch counts once.
        connect(w.mmo1, &QPlainTextEdit::textChanged, &w, [&] {
            const QRegularExpressionMatch m = switched.match(w.mmo1->document()->lastBlock().text());
            if (m.hasMatch())
                periods.append({m.captured(1).toInt(), w.engine().snapshot().errors, w.engine().snapshot().passes});
        });
        w.Str->setChecked(false);
        w.cmbCOMMS->setEditText(u"1"_s);
        w.edt1->setText(u".5"_s);
        w.chkAutoS->setChecked(true);
        w.chkComm->setChecked(true);
        w.cmbLPTPORT->setEditText(u"2"_s);
        w.btnStart->click();
        QVERIFY(ui.errors.isEmpty());
        // Ten periods take the walk past 8 and into its second round, which leaves loop 5 well
        // before the last period.
        QVERIFY2(waitUntil([&] { return periods.size() >= 10; }, 120000),
                 qPrintable(u"loops selected: %1"_s.arg(periods.size())));
        w.btnStop->click();

        QList<int> loops;
        for (const Period &p : periods)
            loops.append(p.loop);
        QCOMPARE(loops.mid(0, 10), (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 1, 2}));
        QVERIFY(ui.messages.isEmpty());
        QVERIFY(ui.errors.isEmpty());
        QVERIFY(w.engine().snapshot().errors > 0);
        verifyErrorsOnlyIn(5, periods, w.engine().snapshot().errors, w.engine().snapshot().passes);
        // The simulator has to confirm in its own output that the frame for the faulty loop
        // reached it.
        QVERIFY2(simOut.contains("loop 5 selected"), simOut.constData());

        sim.terminate();
        // The process must have ended before its QProcess object is destroyed, which would
        // otherwise kill it.
        QVERIFY(sim.waitForFinished(kWaitMs));
#endif
    }
};

// The tests show windows and send mouse and key events, so they need a full GUI application.
QTEST_MAIN(TestLoopSelector)
#include "tst_loopselector.moc"
