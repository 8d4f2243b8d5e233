/*
 * Plays a unit that echoes what reaches its test port, answers pump polls there and spoils replies
 * with chosen faults. Bytes on the loop port, or a change in the watched I/O file, end in
 * selectLoop, and the selected loop decides which faults apply. Each chunk from the test port
 * becomes one ExchangeRecord in onTestBytes. Its reply leaves at once through sendReply, waits in
 * m_waiting for sendDue, or, when the wire is played, gets its times in sendOnWire and putOnWire
 * and goes to the pacer. Each of these paths ends by logging the record.
 */
#include "zqxsim.h"

#include "portssection.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>
#include <cstdio>
#include <random>
#include <time.h>
#include <unistd.h>

namespace {
// A given seed is used as it is, zero included. Otherwise two draws fill the upper and lower 32
// bits. printSetup shows the result, so that a run's faults can be repeated.
quint64 chooseSeed(const SimOptions &o)
{
    if (o.seed)
        return *o.seed;
    std::random_device rd;
    return (quint64(rd()) << 32) ^ rd();
}

// The limit counts bytes, not characters of text: 60 bytes show the first 48 and then " ... (60
// bytes)".
QString spacedHex(const QByteArray &bytes, qsizetype limit = 48)
{
    QString text = QString::fromLatin1(bytes.left(limit).toHex(' ').toUpper());
    if (bytes.size() > limit)
        text += QStringLiteral(" ... (%1 bytes)").arg(bytes.size());
    return text;
}

// The pacer's due times are on this same clock, so values from here can go to it without
// conversion. A step of the wall clock does not move them.
std::int64_t monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Base 888 reads "888 (378h)".
QString baseText(int base) { return QStringLiteral("%1 (%2h)").arg(base).arg(QString::number(base, 16).toUpper()); }
} // namespace

// Prepares state and timers only. No port or file is opened and no timer started before start().
ZqxSim::ZqxSim(SimOptions options, QObject *parent)
      : QObject(parent), m_opt(std::move(options)), m_seed(chooseSeed(m_opt)), m_faults(m_seed)
{
    m_pumps.setPumps(m_opt.pumps);
    m_pumps.setWindow(m_opt.pumpWindow);
    m_pumps.setCycleMs(qint64(m_opt.pumpCycleSeconds) * 1000);
    m_pumps.setState(m_opt.pumpState, nowMs());
    // watchLines compares with this value, so the state given at the start is not announced as a
    // change.
    m_shownPumpState = m_opt.pumpState;

    m_delayTimer.setSingleShot(true);
    m_delayTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_delayTimer, &QTimer::timeout, this, &ZqxSim::sendDue);
    m_statusTimer.setInterval(kStatusIntervalMs);
    connect(&m_statusTimer, &QTimer::timeout, this, [this] {
        // Only when something moved: an idle unit does not fill the terminal.
        const QString line = statusLine();
        if (line != m_lastStatus)
            say(line);
        m_lastStatus = line;
    });
    m_lineWatch.setInterval(kLineWatchMs);
    connect(&m_lineWatch, &QTimer::timeout, this, &ZqxSim::watchLines);
    m_partialFrameTimer.setSingleShot(true);
    // feedLoopBytes starts this timer when a chunk ends inside a frame. If the rest does not come
    // within 500 ms, the decoder is flushed and the fragment reported, so that it cannot join up
    // with a later frame.
    m_partialFrameTimer.setInterval(500);
    connect(&m_partialFrameTimer, &QTimer::timeout, this, [this] { reportGarbage(m_frames.flush()); });
    m_loopWireTimer.setSingleShot(true);
    m_loopWireTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_loopWireTimer, &QTimer::timeout, this, &ZqxSim::feedLoopBytesDue);
    m_wire.setUsbLatencyNs(std::int64_t(m_opt.usbLatencyMs) * 1000000);
}

ZqxSim::~ZqxSim()
{
    m_pacer.reset(); // before the line it writes to
    // The watch on the I/O file ends before the file is removed. Only a file under the default
    // name that did not exist before this run is deleted; one named in the options stays.
    m_io.reset();
    if (m_removeIoFile)
        QFile::remove(m_ioPath);
}

// Rounds down: 5.9 ms reads as 5. Due times compared with it are therefore rounded up, or an entry
// would count as due too soon.
qint64 ZqxSim::nowMs() { return monotonicNs() / 1000000; }

// Flushed after each line, because stdout to a pipe or file is otherwise buffered and a program
// waiting for the ready line would not see it in time.
void ZqxSim::say(const QString &line) const
{
    std::fputs((line + u'\n').toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
}

// Remarks share the exchange log with the records; the leading "# " tells them apart. Without an
// open log this does nothing.
void ZqxSim::note(const QString &line)
{
    if (m_log.isOpen())
        m_log.write("# " + QByteArray::number(nowMs()) + ' ' + line.toLocal8Bit() + '\n');
}

bool ZqxSim::start(QString *error)
{
    // The order matters: tellTool prints and stores the device paths and the I/O file's path,
    // which openLines and openIoFile have found by then. The first step that fails ends the start,
    // and its error text is the one returned.
    if (!openLines(error) || !openIoFile(error) || !openExchangeLog(error) || !tellTool(error))
        return false;
    printSetup();
    if (m_opt.status)
        m_statusTimer.start();
    // Started only now, since watchLines uses both ports without checking that they exist.
    m_lineWatch.start();
    say(QStringLiteral("zqx-sim ready"));
    note(QStringLiteral("ready"));
    return true;
}

bool ZqxSim::openLines(QString *error)
{
    m_test = m_opt.testDevice.isEmpty()
                 ? LinePort::openPty(error)
                 : LinePort::openDevice(m_opt.testDevice, m_opt.testBaud, m_opt.testParity, error);
    if (!m_test)
        return false;
    m_loop = m_opt.loopDevice.isEmpty() ? LinePort::openPty(error)
                                        : LinePort::openDevice(m_opt.loopDevice, m_opt.loopBaud, 'N', error);
    if (!m_loop)
        return false;
    connect(m_test.get(), &LinePort::received, this, &ZqxSim::onTestBytes);
    connect(m_loop.get(), &LinePort::received, this, &ZqxSim::onLoopBytes);
    connect(m_test.get(), &LinePort::failed, this,
            [this](const QString &why) { say(QStringLiteral("test port: ") + why); });
    connect(m_loop.get(), &LinePort::failed, this,
            [this](const QString &why) { say(QStringLiteral("loop port: ") + why); });
    // The starting point for watchLines, which reports and stores each later difference. The
    // wire's timing and the pump window read the rate from these copies, not from the port.
    m_testLine = m_test->settings();
    m_loopLine = m_loop->settings();
    if (m_opt.wire) {
        // The pacer asks the port itself for the rate, as m_testLine lags behind until watchLines
        // runs. It holds a bare pointer, so the pacer has to be gone before m_test is.
        LinePort *test = m_test.get();
        m_pacer = std::make_unique<WirePacer>(
            test->descriptor(), [test] { return test->settings().baud; },
            [this](std::int64_t bytes, int from, int to) {
                // The pacer calls this on its own thread. The queued call carries the numbers over
                // to this object's thread, where the log is written.
                QMetaObject::invokeMethod(
                    this,
                    [this, bytes, from, to] {
                        note(QStringLiteral("wire: %1 bytes on the wire lost at the change from %2 to %3 baud")
                                 .arg(bytes)
                                 .arg(from)
                                 .arg(to));
                    },
                    Qt::QueuedConnection);
            },
            m_opt.wirePrecise);
    }
    return true;
}

// Without a name in the options the file goes to the temporary directory with the process number
// in its name, so two simulators running at once do not share one.
bool ZqxSim::openIoFile(QString *error)
{
    m_ioPath = m_opt.ioFile;
    if (m_ioPath.isEmpty()) {
        m_ioPath = QDir::temp().filePath(QStringLiteral("zqx-sim-ioports-%1.bin").arg(::getpid()));
        m_removeIoFile = !QFileInfo::exists(m_ioPath);
    }
    // The path is handed to another program that may run in another directory, where a relative
    // one would point elsewhere.
    m_ioPath = QFileInfo(m_ioPath).absoluteFilePath();
    m_io = std::make_unique<IoFileWatch>(m_ioPath, m_opt.ioBases);
    connect(m_io.get(), &IoFileWatch::selected, this, [this](int base, int loop, quint8 data) {
        // Padded to two digits: a data byte of 5 shows as 05h.
        const QString hex = QStringLiteral("%1").arg(uint(data), 2, 16, QLatin1Char('0')).toUpper();
        selectLoop(loop, QStringLiteral("parallel port at %1, data %2h").arg(base).arg(hex));
    });
    return m_io->start(error);
}

// No log asked for counts as success. m_log then stays closed, which note and logRecord test
// before each write. A log left under the same name by an earlier run is overwritten.
bool ZqxSim::openExchangeLog(QString *error)
{
    if (m_opt.exchangeLog.isEmpty())
        return true;
    m_log.setFileName(m_opt.exchangeLog);
    // Unbuffered: every line reaches the file with one write as it is made.
    if (!m_log.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        *error = QStringLiteral("cannot write the exchange log %1: %2").arg(m_opt.exchangeLog, m_log.errorString());
        return false;
    }
    m_log.write(ExchangeRecord::logHeader(m_opt.wire));
    return true;
}

// Either writes the keys into the given settings file or prints them for the user to copy. Only
// the file can make this fail.
bool ZqxSim::tellTool(QString *error)
{
    const QString testKey = QStringLiteral("COM%1").arg(m_opt.testCom);
    const QString loopKey = QStringLiteral("COM%1").arg(m_opt.loopCom);
    say(QStringLiteral("test port %1 -> %2%3")
            .arg(testKey, m_test->devicePath(),
                 m_test->isPty() ? QString() : QStringLiteral(" (real device, %1)").arg(m_test->settings().text())));
    say(QStringLiteral("loop port %1 -> %2%3")
            .arg(loopKey, m_loop->devicePath(),
                 m_loop->isPty() ? QString() : QStringLiteral(" (real device, %1)").arg(m_loop->settings().text())));
    QStringList bases;
    for (int b : m_opt.ioBases)
        bases << baseText(b);
    say(QStringLiteral("I/O ports -> %1 (watching parallel port bases %2)")
            .arg(m_ioPath, bases.join(QStringLiteral(", "))));

    // A real device is reached by the tool's PC through a cable, not by this path.
    PortsKeys keys;
    if (m_test->isPty())
        keys.append({testKey, m_test->devicePath()});
    if (m_loop->isPty())
        keys.append({loopKey, m_loop->devicePath()});
    keys.append({QStringLiteral("IOPorts"), m_ioPath});
    if (!m_opt.settingsFile.isEmpty()) {
        if (!writePortsSection(m_opt.settingsFile, keys, error))
            return false;
        QStringList names;
        for (const auto &k : keys)
            names << k.first;
        say(QStringLiteral("settings: wrote %1 into section PORTS of %2")
                .arg(names.join(QStringLiteral(", ")), m_opt.settingsFile));
    } else {
        say(QStringLiteral(
            "settings: put these lines into section PORTS of Vodrik2.INI in the tool's program directory:"));
        for (const QString &line : portsSectionText(keys).trimmed().split(u'\n'))
            say(QStringLiteral("  ") + line);
    }
    return true;
}

void ZqxSim::printSetup()
{
    say(QStringLiteral("test port line %1, loop port line %2").arg(m_testLine.text(), m_loopLine.text()));
    // The seed fills both places marked %2. Loop -1 stands for no loop, so the summary shows the
    // general faults.
    say(QStringLiteral("faults: %1; seed %2 (--seed %2 repeats them)").arg(faultSummary(-1)).arg(m_seed));
    for (const LoopFault &f : std::as_const(m_opt.loopFaults))
        say(QStringLiteral("loop %1 when selected: %2").arg(f.loop).arg(faultSummary(f.loop)));
    if (!m_opt.pumps.isEmpty()) {
        QStringList numbers;
        for (int p : m_opt.pumps)
            numbers << QString::number(p);
        QString text =
            QStringLiteral("pumps %1 answer as %2").arg(numbers.join(u','), PumpResponder::stateName(m_opt.pumpState));
        if (m_opt.pumpCycleSeconds > 0)
            text += QStringLiteral(", stepping to the next state every %1 s").arg(m_opt.pumpCycleSeconds);
        if (m_opt.pumpWindow)
            text += QStringLiteral(", only at %1 to %2 baud").arg(m_opt.pumpWindow->low).arg(m_opt.pumpWindow->high);
        say(text);
    }
    if (m_log.isOpen())
        say(QStringLiteral("exchange log -> %1").arg(m_log.fileName()));
    if (m_opt.wire)
        say(QStringLiteral("wire: characters take their time at the line's rate (%1 bits), echoed as they arrive%2")
                .arg(m_opt.testParity == 'N' ? 10 : 11)
                .arg(m_opt.usbLatencyMs > 0
                         ? QStringLiteral("; replies reach the PC every %1 ms (USB latency)").arg(m_opt.usbLatencyMs)
                         : QString()));
}

// Worked out afresh at each call, so a change made by command() to the general faults counts from
// the next request on. A loop with an entry of its own has that entry applied on top of them.
FaultSettings ZqxSim::faultsFor(int loop) const
{
    const auto it = m_opt.loopFaults.constFind(loop);
    return it == m_opt.loopFaults.constEnd() ? m_opt.faults : it->applyTo(m_opt.faults);
}

QString ZqxSim::faultSummary(int loop) const
{
    QStringList parts;
    const QString echo = faultsFor(loop).describe();
    if (!echo.isEmpty())
        parts << echo;
    // A silent unit sends no reply, so delays would say nothing about it.
    if (!faultsFor(loop).silent) {
        if (m_opt.delayMs > 0)
            parts << QStringLiteral("every reply delayed %1 ms").arg(m_opt.delayMs);
        if (m_opt.latePercent > 0)
            parts << QStringLiteral("%1% of replies %2 ms late").arg(m_opt.latePercent).arg(m_opt.lateMs);
    }
    return parts.isEmpty() ? QStringLiteral("none, echoes cleanly") : parts.join(QStringLiteral(", "));
}

// A number outside 1 to 8 is still selected, with a remark in the text. It then gets the general
// faults unless the options hold an entry for it.
void ZqxSim::selectLoop(int loop, const QString &how)
{
    m_selectedLoop = loop;
    QString where = how;
    if (loop < 1 || loop > 8)
        where += QStringLiteral("; the unit has loops 1 to 8");
    const FaultSettings f = faultsFor(loop);
    const QString state = f.isClean() && m_opt.delayMs == 0 && m_opt.latePercent <= 0
                              ? QStringLiteral("echoes cleanly")
                              : QStringLiteral("faulty: ") + faultSummary(loop);
    const QString line = QStringLiteral("loop %1 selected (%2) - %3").arg(loop).arg(where, state);
    say(line);
    note(line);
}

void ZqxSim::onLoopBytes(const QByteArray &bytes)
{
    if (!m_opt.wire) {
        feedLoopBytes(bytes);
        return;
    }
    // The frame reaches the unit as its last character arrives.
    const std::int64_t c = WireTiming::characterNs(m_loopLine.baud > 0 ? m_loopLine.baud : 9600, false);
    // The whole chunk is held until its last character is in. Three bytes at 9600 baud on an idle
    // line take 3 x 1041667 ns, so they are handed on about 3.1 ms after they were read.
    const std::vector<std::int64_t> arrivals = m_loopWire.inbound(bytes.size(), monotonicNs(), c);
    if (arrivals.empty())
        return;
    m_loopInFlight.emplace_back(arrivals.back(), bytes);
    feedLoopBytesDue();
}

// Looking at the front alone is enough: inbound gives times that do not go backwards, so the queue
// is in order of arrival.
void ZqxSim::feedLoopBytesDue()
{
    const std::int64_t now = monotonicNs();
    while (!m_loopInFlight.empty() && m_loopInFlight.front().first <= now) {
        const QByteArray bytes = m_loopInFlight.front().second;
        m_loopInFlight.pop_front();
        feedLoopBytes(bytes);
    }
    if (!m_loopInFlight.empty()) {
        const std::int64_t waitNs = m_loopInFlight.front().first - now;
        // Rounded up to whole milliseconds: 2.1 ms left starts a timer of 3. Rounded down, the
        // timer could fire before the chunk is due and have to be started again.
        m_loopWireTimer.start(int((waitNs + 999999) / 1000000));
    }
}

// Each complete frame in the chunk selects its loop in turn, so with several the last one stays
// selected. Garbage from the same chunk is reported after all selections.
void ZqxSim::feedLoopBytes(const QByteArray &bytes)
{
    const QList<LoopFrameDecoder::Event> events = m_frames.feed(bytes);
    for (const auto &e : events) {
        if (e.kind == LoopFrameDecoder::Event::Selected)
            selectLoop(e.loop, QStringLiteral("loop port frame ") + spacedHex(e.bytes));
    }
    reportGarbage(events);
    // Every chunk that leaves a partial frame starts the 500 ms anew, so the time counts from the
    // latest bytes and not from the frame's first.
    if (m_frames.hasPartial())
        m_partialFrameTimer.start();
    else
        m_partialFrameTimer.stop();
}

void ZqxSim::reportGarbage(const QList<LoopFrameDecoder::Event> &events)
{
    for (const auto &e : events) {
        if (e.kind != LoopFrameDecoder::Event::Garbage)
            continue;
        const QString line =
            QStringLiteral("loop port: garbage %1 (not a loop-select frame 02 3n 03, ignored)").arg(spacedHex(e.bytes));
        say(line);
        note(line);
    }
}

// Builds one record for the chunk: first the arrival times if the wire is played, then the reply
// with its faults, then the delay. The reply is complete before its way out is chosen, so all ways
// send the same bytes for the same faults.
void ZqxSim::onTestBytes(const QByteArray &bytes)
{
    watchLines(); // a baud change just before this request decides the pump window
    ExchangeRecord rec;
    const std::int64_t nowNs = monotonicNs();
    rec.rxMs = nowNs / 1000000;
    rec.loop = m_selectedLoop;
    rec.rx = bytes;
    m_count.received += bytes.size();
    std::vector<std::int64_t> arrivals;
    if (m_opt.wire) {
        if (m_testLine.baud != m_wireBaud) {
            m_wire.reset(); // what was on the wire at the old rate is lost
            m_wireBaud = m_testLine.baud;
        }
        arrivals = m_wire.inbound(bytes.size(), nowNs, WireTiming::characterNs(m_wireBaud, wireParity()));
        rec.wire = true;
        // Arrival of the request's last byte in microseconds, or -1 when there was none.
        rec.wireRxUs = arrivals.empty() ? -1 : arrivals.back() / 1000;
    }
    const FaultSettings faults = faultsFor(m_selectedLoop);
    // Checked after the wire's timing, because bytes that get no answer still occupy the line
    // towards the unit and delay what follows them.
    if (faults.silent) {
        rec.actions |= ExchangeRecord::Silent;
        m_count.silenced += bytes.size();
        logRecord(rec);
        return;
    }

    const qint64 now = rec.rxMs;
    QByteArray echo;
    // Echo bytes are gathered into runs and passed to the fault engine when a pump address or the
    // end of the chunk comes. For A, pump, B the reply is the echo of A, the pump's answer, then
    // the echo of B. Pump answers skip the fault engine, so drop and corrupt do not touch them.
    const auto flushEcho = [&] {
        if (echo.isEmpty())
            return;
        const FaultEngine::Result r = m_faults.apply(echo, faults);
        rec.tx += r.out;
        m_count.echoed += r.out.size();
        m_count.dropped += r.dropped;
        m_count.corrupted += r.corrupted;
        rec.actions |= (r.unchanged ? ExchangeRecord::Echo : 0u) | (r.corrupted ? ExchangeRecord::Corrupt : 0u) |
                       (r.dropped ? ExchangeRecord::Drop : 0u);
        echo.clear();
    };
    for (const char c : bytes) {
        if (!m_pumps.isPump(quint8(c))) {
            echo.append(c);
            continue;
        }
        flushEcho();
        // A pump address is never echoed. Outside the baud window it gets no answer at all, and
        // only the record and the counter show it.
        if (m_pumps.inWindow(m_testLine.baud)) {
            rec.tx += PumpResponder::reply(quint8(c), m_pumps.stateAt(now));
            rec.actions |= ExchangeRecord::Pump;
            ++m_count.pumpAnswered;
        } else {
            rec.actions |= ExchangeRecord::NoPump;
            ++m_count.pumpUnanswered;
        }
    }
    flushEcho();

    // Nothing to send, because every byte was dropped or only unanswered polls came. Logged here,
    // before the draw for lateness, so it is not counted as delayed or late.
    if (rec.tx.isEmpty()) {
        logRecord(rec);
        return;
    }
    int delay = m_opt.delayMs;
    if (delay > 0)
        rec.actions |= ExchangeRecord::Delay;
    // The two delays add up: a fixed 20 ms and a late draw of 200 ms hold the reply for 220 ms.
    // Such a reply counts both as late and as delayed.
    if (m_faults.chance(m_opt.latePercent)) {
        delay += m_opt.lateMs;
        rec.actions |= ExchangeRecord::Late;
        ++m_count.late;
    }
    if (delay > 0)
        ++m_count.delayed;
    if (m_opt.wire) {
        sendOnWire(rec, arrivals, delay);
        return;
    }
    if (delay > 0) {
        queueReply(rec, delay);
    } else {
        sendReply(rec);
    }
}

void ZqxSim::queueReply(const ExchangeRecord &record, int delayMs, std::vector<std::int64_t> readyNs)
{
    // With the list full, the new reply is dropped whole and those already waiting keep their
    // places. It is logged without sent bytes and marked as overflow.
    if (m_waiting.size() >= size_t(kMaxWaitingReplies)) {
        ExchangeRecord dropped = record;
        m_count.overflowed += dropped.tx.size();
        dropped.tx.clear();
        dropped.actions |= ExchangeRecord::Overflow;
        logRecord(dropped);
        return;
    }
    // On the wire: due when its first byte is ready (milliseconds, rounded up).
    const qint64 dueMs = readyNs.empty() ? record.rxMs + delayMs : (readyNs.front() + 999999) / 1000000;
    // Keyed by due time, since sendDue takes the front entry as the next one due. A reply with a
    // shorter delay can therefore overtake one that came before it.
    m_waiting.emplace(dueMs, HeldReply{record, std::move(readyNs)});
    // Starts the timer anew, as the new entry may be due before the one the timer was set for.
    sendDue();
}

// Sends whatever is due, then sets the timer for the next entry. Several replies may go in one
// call, for instance when the timer fired late.
void ZqxSim::sendDue()
{
    const qint64 now = nowMs();
    while (!m_waiting.empty() && m_waiting.begin()->first <= now) {
        HeldReply held = std::move(m_waiting.begin()->second);
        m_waiting.erase(m_waiting.begin());
        // Empty times mark a reply held without the wire. With the wire played, a held reply has
        // one time for each byte.
        if (held.readyNs.empty())
            sendReply(std::move(held.record));
        else
            putOnWire(std::move(held.record), std::move(held.readyNs));
    }
    if (m_waiting.empty())
        m_delayTimer.stop();
    else
        m_delayTimer.start(int(qMax<qint64>(0, m_waiting.begin()->first - now)));
}

void ZqxSim::sendReply(ExchangeRecord record)
{
    // What the port did not take is cut from the end of the record, so the log shows only bytes
    // that were accepted.
    const qsizetype lost = m_test->send(record.tx);
    if (lost > 0) {
        record.tx.chop(lost);
        record.actions |= ExchangeRecord::Overflow;
        m_count.overflowed += lost;
    }
    record.txMs = nowMs();
    logRecord(record);
}

// Parity in either the options or the line's present settings makes a character 11 bits long.
// Asked again for each calculation, since the line's settings can change during a run.
bool ZqxSim::wireParity() const { return m_opt.testParity != 'N' || m_testLine.parity != 'N'; }

void ZqxSim::sendOnWire(ExchangeRecord record, const std::vector<std::int64_t> &arrivals, int delayMs)
{
    // An echo goes back byte by byte as each arrives; a pump answers once the
    // request is in.
    const bool answer = record.actions & ExchangeRecord::Pump;
    const std::int64_t delayNs = std::int64_t(delayMs) * 1000000;
    std::vector<std::int64_t> ready;
    ready.reserve(size_t(record.tx.size()));
    for (qsizetype j = 0; j < record.tx.size(); ++j) {
        // With a pump's answer in the reply, all its bytes, echoed ones too, wait for the
        // request's last byte. Otherwise reply byte 0 takes the first arrival, byte 1 the second,
        // and so on, with the index held at the last one. The arrivals cannot be empty here: a
        // reply exists only if the request had bytes.
        const size_t from = answer ? arrivals.size() - 1 : std::min(size_t(j), arrivals.size() - 1);
        ready.push_back(arrivals[from] + delayNs);
    }
    // A reply held back is handed to the line when it is due, as a unit's
    // UART is given it then: it goes behind the echo on the line at that
    // moment, one byte after another, and what comes later goes behind it.
    if (delayMs > 0) {
        queueReply(record, delayMs, std::move(ready));
        return;
    }
    putOnWire(std::move(record), std::move(ready));
}

void ZqxSim::putOnWire(ExchangeRecord record, std::vector<std::int64_t> readyNs)
{
    // A held reply goes out at the rate the line has when it is due.
    if (m_testLine.baud != m_wireBaud) {
        // The times when each direction falls free were worked out at the old rate. Kept, they
        // would make new bytes wait behind characters that are no longer on the line.
        m_wire.reset();
        m_wireBaud = m_testLine.baud;
    }
    const std::int64_t now = monotonicNs();
    // No byte may start in the past: a held reply can be released after its ready times, and an
    // idle line would otherwise give it delivery times that are already over.
    for (std::int64_t &r : readyNs)
        r = std::max(r, now);
    const std::int64_t c = WireTiming::characterNs(m_wireBaud, wireParity());
    const std::vector<std::int64_t> delivered = m_wire.outbound(readyNs, c);
    // The rate goes along with the bytes, so that the pacer can tell at each write whether they
    // were timed at a rate that no longer holds.
    const qsizetype lost = m_pacer->schedule(record.tx, delivered, m_wireBaud);
    if (lost > 0) {
        record.tx.chop(lost);
        record.actions |= ExchangeRecord::Overflow;
        m_count.overflowed += lost;
    }
    if (!record.tx.isEmpty()) {
        // Taken after the cut, so this is the last byte the pacer accepted. It is the planned
        // delivery and usually still ahead: the log line is written before the bytes have gone
        // out.
        const std::int64_t last = delivered[size_t(record.tx.size() - 1)];
        record.wireTxUs = last / 1000;
        record.txMs = last / 1000000;
    }
    logRecord(record);
}

// Empty when the wire is not played. Lateness is measured in nanoseconds and shown in whole
// microseconds, rounded down: 1900 ns reads as 1 us.
QString ZqxSim::pacingText() const
{
    if (!m_pacer)
        return {};
    const WirePacer::Pacing p = m_pacer->pacing();
    QString text = QStringLiteral("pacing late p50 %1 us, p99 %2 us, max %3 us over %4 bytes in %5 writes")
                       .arg(p.lateP50Ns / 1000)
                       .arg(p.lateP99Ns / 1000)
                       .arg(p.lateMaxNs / 1000)
                       .arg(p.bytes)
                       .arg(p.writes);
    if (p.cut > 0)
        text += QStringLiteral(", %1 lost at rate changes").arg(p.cut);
    return text;
}

void ZqxSim::logRecord(const ExchangeRecord &record)
{
    if (m_log.isOpen())
        m_log.write(record.logLine());
}

// Runs on a timer and also at the start of onTestBytes, so that a rate set just before a request
// already counts for it. The new settings are stored before they are reported, so each change is
// announced once.
void ZqxSim::watchLines()
{
    const LinePort::Settings test = m_test->settings();
    if (!(test == m_testLine)) {
        const QString line = QStringLiteral("test port line %1 -> %2").arg(m_testLine.text(), test.text());
        m_testLine = test;
        say(line);
        note(line);
    }
    const LinePort::Settings loop = m_loop->settings();
    if (!(loop == m_loopLine)) {
        const QString line = QStringLiteral("loop port line %1 -> %2").arg(m_loopLine.text(), loop.text());
        m_loopLine = loop;
        say(line);
        note(line);
    }
    if (!m_opt.pumps.isEmpty()) {
        // The state can move on with time alone, so it is asked for at each look. Nothing is
        // announced when no pumps are set up.
        const PumpResponder::State state = m_pumps.stateAt(nowMs());
        if (state != m_shownPumpState) {
            m_shownPumpState = state;
            const QString line = QStringLiteral("pumps now %1").arg(PumpResponder::stateName(state));
            say(line);
            note(line);
        }
    }
}

// The status timer compares this text with the last one to decide whether to print. Anything added
// here that changes by itself, such as a clock, would make an idle unit print at every tick.
QString ZqxSim::statusLine() const
{
    QString text =
        QStringLiteral("status: loop %1 | test line %2 | received %3, echoed %4, dropped %5, corrupted %6, "
                       "delayed %7 replies (late %8), pump polls answered %9")
            .arg(m_selectedLoop < 0 ? QStringLiteral("none") : QString::number(m_selectedLoop), m_testLine.text())
            .arg(m_count.received)
            .arg(m_count.echoed)
            .arg(m_count.dropped)
            .arg(m_count.corrupted)
            .arg(m_count.delayed)
            .arg(m_count.late)
            .arg(m_count.pumpAnswered);
    text += QStringLiteral(" (unanswered %1), silenced %2").arg(m_count.pumpUnanswered).arg(m_count.silenced);
    if (m_count.overflowed > 0)
        text += QStringLiteral(", overflowed %1").arg(m_count.overflowed);
    text += QStringLiteral(" | replies waiting %1").arg(m_waiting.size());
    if (m_pacer)
        text += QStringLiteral(" | on the wire %1 bytes, ").arg(m_pacer->queued()) + pacingText();
    // Judged for the loop selected now, so it shows silence from a loop's own entry as well as
    // from the general setting.
    if (faultsFor(m_selectedLoop).silent)
        text += QStringLiteral(" | SILENT");
    return text;
}

QString ZqxSim::commandHelp()
{
    return QStringLiteral(
        "commands: silent on|off, drop PCT, corrupt PCT, pump idle|call|auth|busy, status, pacing, help");
}

// Takes one typed line and returns the text to show. Case and extra spaces do not matter. Commands
// that change something are noted in the exchange log; queries are not.
QString ZqxSim::command(const QString &line)
{
    const QStringList words = line.simplified().toLower().split(u' ', Qt::SkipEmptyParts);
    if (words.isEmpty())
        return {};
    const QString &verb = words.constFirst();
    // Empty when the line has only one word; the word counts below keep that from passing as a
    // value.
    const QString arg = words.value(1);
    if (verb == QLatin1String("help") && words.size() == 1)
        return commandHelp();
    if (verb == QLatin1String("status") && words.size() == 1)
        return statusLine();
    if (verb == QLatin1String("pacing") && words.size() == 1)
        return m_pacer ? pacingText() : QStringLiteral("pacing: the line is not played at its speed (no --wire)");
    if (verb == QLatin1String("silent") && words.size() == 2 &&
        (arg == QLatin1String("on") || arg == QLatin1String("off"))) {
        m_opt.faults.silent = arg == QLatin1String("on");
        note(QStringLiteral("command: ") + line.simplified());
        return m_opt.faults.silent ? QStringLiteral("silent: answering nothing")
                                   : QStringLiteral("silent off: answering again");
    }
    if ((verb == QLatin1String("drop") || verb == QLatin1String("corrupt")) && words.size() == 2) {
        bool ok = false;
        const double pct = arg.toDouble(&ok);
        if (!ok || !(pct >= 0 && pct <= 100))
            return QStringLiteral("%1: expected a percentage 0 to 100").arg(verb);
        (verb == QLatin1String("drop") ? m_opt.faults.dropPercent : m_opt.faults.corruptPercent) = pct;
        note(QStringLiteral("command: ") + line.simplified());
        return QStringLiteral("faults now: ") + faultSummary(-1);
    }
    if (verb == QLatin1String("pump") && words.size() == 2) {
        const auto state = PumpResponder::parseState(arg);
        if (!state)
            return QStringLiteral("pump: expected idle, call, auth or busy");
        m_pumps.setState(*state, nowMs());
        // Set here as well, so that watchLines does not announce the same change a second time.
        m_shownPumpState = *state;
        note(QStringLiteral("command: ") + line.simplified());
        return QStringLiteral("pumps now %1").arg(PumpResponder::stateName(*state));
    }
    // Also reached by a known word with the wrong number of values, such as "drop" alone or "drop
    // 5 6".
    return QStringLiteral("unknown command \"%1\"; ").arg(line.simplified()) + commandHelp();
}
