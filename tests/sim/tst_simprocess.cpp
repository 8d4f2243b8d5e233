// End to end: the built zqx-sim program, started as the operator would, with
// the tool's side played on the pseudo-terminals it maps in a program directory.

#include "slaveline.h"

#include "ports/comportmap.h"
#include "ports/ioportdevice.h"
#include "support/programdir.h"
#include "support/simunit.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <memory>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int kStartMs = 30000; // generous: a loaded 2-core machine
constexpr int kWaitMs = 20000;

// One running simulator, quiet but for its notes. Stops it on destruction if
// the test did not.
class SimRun : public SimUnit {
public:
    SimRun(const ProgramDir &dir, const QStringList &extra)
          : SimUnit(QStringLiteral(ZQXSIM_PATH), dir, QStringList{u"--quiet"_qs} + extra)
    {
    }

    QString output() const { return QString::fromLocal8Bit(SimUnit::output()); }
    QString errors() { return QString::fromLocal8Bit(process().readAllStandardError()); }
    // The exchange lines (notes left out) as their columns.
    QList<QList<QByteArray>> exchanges() const
    {
        QList<QList<QByteArray>> rows;
        for (const QByteArray &line : exchangeLog().split('\n'))
            if (!line.isEmpty() && !line.startsWith('#'))
                rows.append(line.split('\t'));
        return rows;
    }
    void command(const QByteArray &line) { process().write(line + '\n'); }
};

QByteArray joinedColumn(const QList<QList<QByteArray>> &rows, int column)
{
    QByteArray all;
    for (const auto &r : rows)
        if (r.size() == 6 && r.at(column) != "-")
            all += r.at(column);
    return all;
}
} // namespace

// Waits for the simulator's readiness line, failing with what it printed.
#define START_SIM(run)                                                                                                 \
    do {                                                                                                               \
        QVERIFY2((run).process().waitForStarted(kStartMs), qPrintable((run).process().errorString()));                 \
        QTRY_VERIFY2_WITH_TIMEOUT((run).output().contains(u"zqx-sim ready"_qs) ||                                      \
                                      (run).process().state() == QProcess::NotRunning,                                 \
                                  qPrintable((run).output()), kStartMs);                                               \
        QVERIFY2((run).output().contains(u"zqx-sim ready"_qs), qPrintable((run).output() + (run).errors()));           \
    } while (false)

#define STOP_SIM(run)                                                                                                  \
    do {                                                                                                               \
        (run).process().terminate();                                                                                   \
        QVERIFY((run).process().waitForFinished(kWaitMs));                                                             \
        QCOMPARE((run).process().exitStatus(), QProcess::NormalExit);                                                  \
        QCOMPARE((run).process().exitCode(), 0);                                                                       \
        QTRY_VERIFY_WITH_TIMEOUT((run).output().contains(u"zqx-sim stopped"_qs), kWaitMs);                             \
    } while (false)

class TestSimProcess : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void echoesThroughTheMappedPort();
    void delayedReplyLeavesAfterItsDelay();
    void silentUntilToldOtherwise();
    void loopFrameSelectsAFaultyLoop();
    void parallelPortWritesSelectTheLoop();
    void pumpAnswersOnlyInsideTheBaudWindow();
    void wireTakesEachCharacterItsTime_data();
    void wireTakesEachCharacterItsTime();
    void wireLosesWhatIsOnItAtARateChange();
    void wireUsbLatencyHandsRepliesOverOnItsTicks();
    void wireLateReplyGoesBehindTheEchoOnTheLine();
    void commandLine();
    void settingsLockThatIsNoFileIsRefused_data();
    void settingsLockThatIsNoFileIsRefused();
    void stopEndsTheWaitForTheSettingsLock();
    void settingsSwappedDuringTheWaitAreNotFollowed();
    void fileSizeLimitIsAWriteError();
};

void TestSimProcess::echoesThroughTheMappedPort()
{
    ProgramDir dir;
    dir.writeFile(u"Vodrik2.INI"_qs, "[MAIN]\nBaud=9600\n");
    SimRun sim(dir, {u"--test-com"_qs, u"3"_qs, u"--loop-com"_qs, u"4"_qs});
    START_SIM(sim);
    // The tool finds the ports through its own mapping.
    const ComPortMap map(dir.path());
    QVERIFY(map.devicePath(3).startsWith(u"/dev/pts/"_qs));
    QVERIFY(map.devicePath(4).startsWith(u"/dev/pts/"_qs));
    QCOMPARE(map.ioPortDevice(), dir.filePath(u"io.bin"_qs));
    QVERIFY(dir.readFile(u"Vodrik2.INI"_qs).contains("Baud=9600"));
    QVERIFY(sim.output().contains(u"test port COM3 -> "_qs + map.devicePath(3)));
    QCOMPARE(dir.readFile(u"io.bin"_qs), IoPortDevice::newStandIn());

    QByteArray sent;
    for (int round = 0; round < 3; ++round) {
        // Each round opens and closes the port, as Start and Close do.
        SlaveLine line(map.devicePath(3));
        QVERIFY(line.isOpen());
        const QByteArray block = QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") + char(round);
        line.write(block);
        QCOMPARE(line.read(int(block.size()), kWaitMs), block);
        sent += block;
    }
    // Every byte is in the log once, as received and as echoed.
    QTRY_COMPARE_WITH_TIMEOUT(joinedColumn(sim.exchanges(), 3), sent.toHex().toUpper(), kWaitMs);
    const auto rows = sim.exchanges();
    QCOMPARE(joinedColumn(rows, 4), sent.toHex().toUpper());
    for (const auto &r : rows) {
        QCOMPARE(r.at(2), QByteArray("-")); // no loop selected yet
        QCOMPARE(r.at(5), QByteArray("echo"));
        QVERIFY(r.at(1).toLongLong() >= r.at(0).toLongLong());
    }
    STOP_SIM(sim);
}

void TestSimProcess::delayedReplyLeavesAfterItsDelay()
{
    ProgramDir dir;
    SimRun sim(dir, {u"--delay"_qs, u"300"_qs});
    START_SIM(sim);
    SlaveLine line(ComPortMap(dir.path()).devicePath(1));
    line.write("Q");
    QCOMPARE(line.read(1, kWaitMs), QByteArray("Q"));
    QTRY_COMPARE_WITH_TIMEOUT(sim.exchanges().size(), 1, kWaitMs);
    const auto row = sim.exchanges().constFirst();
    QCOMPARE(row.at(5), QByteArray("echo,delay"));
    QVERIFY2(row.at(1).toLongLong() - row.at(0).toLongLong() >= 300, row.join(' ').constData());
    STOP_SIM(sim);
}

void TestSimProcess::silentUntilToldOtherwise()
{
    ProgramDir dir;
    SimRun sim(dir, {u"--silent"_qs});
    START_SIM(sim);
    SlaveLine line(ComPortMap(dir.path()).devicePath(1));
    line.write("X");
    // The log line is written once the byte's fate is settled; nothing may have come.
    QTRY_VERIFY_WITH_TIMEOUT(sim.exchangeLog().contains("\t58\t-\tsilent\n"), kWaitMs);
    QCOMPARE(line.readAvailable(), QByteArray());

    sim.command("silent off");
    QTRY_VERIFY_WITH_TIMEOUT(sim.output().contains(u"answering again"_qs), kWaitMs);
    line.write("Y");
    QCOMPARE(line.read(1, kWaitMs), QByteArray("Y"));
    sim.command("bogus");
    QTRY_VERIFY_WITH_TIMEOUT(sim.output().contains(u"unknown command \"bogus\""_qs), kWaitMs);
    STOP_SIM(sim);
}

void TestSimProcess::loopFrameSelectsAFaultyLoop()
{
    ProgramDir dir;
    SimRun sim(dir, {u"--loop-fault"_qs, u"5:drop=100"_qs, u"--seed"_qs, u"3"_qs});
    START_SIM(sim);
    const ComPortMap map(dir.path());
    SlaveLine test(map.devicePath(1));
    SlaveLine loop(map.devicePath(2));
    QVERIFY(test.isOpen() && loop.isOpen());

    test.write("A");
    QCOMPARE(test.read(1, kWaitMs), QByteArray("A"));

    loop.write("\x02\x35\x03");
    QTRY_VERIFY_WITH_TIMEOUT(
        sim.output().contains(u"loop 5 selected (loop port frame 02 35 03) - faulty: drops 100% of bytes"_qs), kWaitMs);
    test.write("B");
    QTRY_VERIFY_WITH_TIMEOUT(sim.exchangeLog().contains("\t5\t42\t-\tdrop\n"), kWaitMs);
    QCOMPARE(test.readAvailable(), QByteArray());

    // The frame the tool sends for loop 10 is no frame; the unit stays on loop 5.
    loop.write(QByteArray("\x02\x31\x00", 3));
    QTRY_VERIFY_WITH_TIMEOUT(sim.output().contains(u"loop port: garbage 02 31 00"_qs), kWaitMs);
    test.write("C");
    QTRY_VERIFY_WITH_TIMEOUT(sim.exchangeLog().contains("\t5\t43\t-\tdrop\n"), kWaitMs);

    // A frame split over two writes selects a clean loop.
    loop.write("\x02");
    loop.write("\x33\x03");
    QTRY_VERIFY_WITH_TIMEOUT(sim.output().contains(u"loop 3 selected (loop port frame 02 33 03) - echoes cleanly"_qs),
                             kWaitMs);
    test.write("D");
    QCOMPARE(test.read(1, kWaitMs), QByteArray("D"));
    QTRY_VERIFY_WITH_TIMEOUT(sim.exchangeLog().contains("\t3\t44\t44\techo\n"), kWaitMs);
    STOP_SIM(sim);
}

void TestSimProcess::parallelPortWritesSelectTheLoop()
{
    ProgramDir dir;
    SimRun sim(dir, {u"--io-base"_qs, u"3040"_qs, u"--loop-fault"_qs, u"4:corrupt=100"_qs});
    START_SIM(sim);
    const QString io = ComPortMap(dir.path()).ioPortDevice();
    // The tool's port output: one byte at the offset of the address, one open per write.
    const auto out32 = [&io](qint64 address, quint8 value) {
        QFile f(io);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.seek(address));
        QCOMPARE(f.write(QByteArray(1, char(value))), 1);
    };
    out32(0x3042, 0);
    out32(0x3040, 3);
    out32(0x3042, 1);
    QTRY_VERIFY_WITH_TIMEOUT(
        sim.output().contains(
            u"loop 4 selected (parallel port at 12352, data 03h) - faulty: corrupts 100% of bytes"_qs),
        kWaitMs);
    SlaveLine test(ComPortMap(dir.path()).devicePath(1));
    test.write("A");
    const QByteArray got = test.read(1, kWaitMs);
    QCOMPARE(got.size(), 1);
    QVERIFY(got != "A");

    // The three writes at the standard base landing before the simulator looks.
    {
        QFile f(io);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.seek(890) && f.putChar(0));
        QVERIFY(f.seek(888) && f.putChar(1));
        QVERIFY(f.seek(890) && f.putChar(1));
    }
    QTRY_VERIFY_WITH_TIMEOUT(
        sim.output().contains(u"loop 2 selected (parallel port at 888, data 01h) - echoes cleanly"_qs), kWaitMs);
    test.write("B");
    QCOMPARE(test.read(1, kWaitMs), QByteArray("B"));
    STOP_SIM(sim);
}

void TestSimProcess::pumpAnswersOnlyInsideTheBaudWindow()
{
    ProgramDir dir;
    SimRun sim(dir, {u"--pump"_qs, u"8"_qs, u"--pump-state"_qs, u"busy"_qs, u"--pump-window"_qs, u"5700-5800"_qs});
    START_SIM(sim);
    SlaveLine test(ComPortMap(dir.path()).devicePath(1));
    QVERIFY(test.setBaud(9600));
    test.write("\x08");
    QTRY_VERIFY_WITH_TIMEOUT(sim.exchangeLog().contains("\t08\t-\tnopump\n"), kWaitMs);
    QCOMPARE(test.readAvailable(), QByteArray());

    QVERIFY(test.setBaud(5787));
    QTRY_VERIFY_WITH_TIMEOUT(sim.output().contains(u"test port line 9600 8N1 -> 5787 8N1"_qs), kWaitMs);
    test.write("\x08");
    QCOMPARE(test.read(2, kWaitMs), QByteArray("\x08\x98"));
    // Other bytes are echoed beside a poll.
    test.write("A\x08");
    QCOMPARE(test.read(3, kWaitMs), QByteArray("A\x08\x98"));

    sim.command("pump call");
    QTRY_VERIFY_WITH_TIMEOUT(sim.output().contains(u"pumps now Call"_qs), kWaitMs);
    test.write("\x08");
    QCOMPARE(test.read(2, kWaitMs), QByteArray("\x08\x78"));

    QVERIFY(test.setBaud(5699));
    test.write("\x08");
    QTRY_COMPARE_WITH_TIMEOUT(sim.exchangeLog().count("nopump"), 2, kWaitMs);
    QCOMPARE(test.readAvailable(), QByteArray());
    STOP_SIM(sim);
}

void TestSimProcess::wireTakesEachCharacterItsTime_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<qint64>("characterUs");
    QTest::newRow("1200") << 1200 << QStringList{} << qint64(8334);
    QTest::newRow("2400, parity told") << 2400 << QStringList{u"--test-parity"_qs, u"even"_qs} << qint64(4584);
}

void TestSimProcess::wireTakesEachCharacterItsTime()
{
    QFETCH(int, baud);
    QFETCH(QStringList, extra);
    QFETCH(qint64, characterUs);
    ProgramDir dir;
    SimRun sim(dir, QStringList{u"--wire"_qs} + extra);
    START_SIM(sim);
    const ComPortMap map(dir.path());
    SlaveLine line(map.devicePath(1));
    QVERIFY(line.isOpen());
    QVERIFY(line.setBaud(baud));
    const QByteArray block("0123456789ABCDEFGHIJ");
    QElapsedTimer clock;
    clock.start();
    line.write(block);
    QCOMPARE(line.read(int(block.size()), kWaitMs), block);
    // Never faster than the wire: the last echo comes 21 characters after the
    // first byte left.
    const qint64 tookUs = clock.nsecsElapsed() / 1000;
    QVERIFY2(tookUs >= 21 * characterUs - 1000, qPrintable(QStringLiteral("%1 us").arg(tookUs)));
    QTRY_COMPARE_WITH_TIMEOUT(sim.exchanges().size(), 1, kWaitMs);
    const QList<QByteArray> row = sim.exchanges().constFirst();
    QCOMPARE(row.size(), 8);
    QCOMPARE(row.at(5), QByteArray("echo"));
    // The echo's last byte reaches the PC one character after the block's
    // last byte reached the unit.
    const qint64 gap = row.at(7).toLongLong() - row.at(6).toLongLong();
    QVERIFY2(qAbs(gap - characterUs) <= 1, qPrintable(QString::number(gap)));
    QVERIFY(row.at(1).toLongLong() >= row.at(0).toLongLong());
    sim.command("pacing");
    QTRY_VERIFY_WITH_TIMEOUT(sim.output().contains(u"pacing late p50 "_qs), kWaitMs);
    STOP_SIM(sim);
}

void TestSimProcess::wireLosesWhatIsOnItAtARateChange()
{
    ProgramDir dir;
    SimRun sim(dir, {u"--wire"_qs});
    START_SIM(sim);
    SlaveLine line(ComPortMap(dir.path()).devicePath(1));
    QVERIFY(line.setBaud(1200));
    // 60 characters are half a second on the wire at 1200 baud.
    line.write(QByteArray(60, 'x'));
    const QByteArray first = line.read(1, kWaitMs);
    QVERIFY(!first.isEmpty());
    QCOMPARE(first.count('x'), first.size());
    QVERIFY(line.setBaud(9600));
    // What was still on the wire does not come any more.
    const QByteArray rest = line.read(60, 1500);
    QVERIFY2(first.size() + rest.size() < 60, qPrintable(QString::number(first.size() + rest.size())));
    QTRY_VERIFY_WITH_TIMEOUT(sim.exchangeLog().contains("lost at the change from 1200 to 9600 baud"), kWaitMs);
    // The line works at the new rate.
    line.write("ok");
    QCOMPARE(line.read(2, kWaitMs), QByteArray("ok"));
    STOP_SIM(sim);
}

void TestSimProcess::wireUsbLatencyHandsRepliesOverOnItsTicks()
{
    ProgramDir dir;
    SimRun sim(dir, {u"--wire"_qs, u"--usb-latency"_qs, u"16"_qs});
    START_SIM(sim);
    SlaveLine line(ComPortMap(dir.path()).devicePath(1));
    QVERIFY(line.setBaud(115200));
    for (const char c : QByteArray("abc")) {
        line.write(QByteArray(1, c));
        QCOMPARE(line.read(1, kWaitMs), QByteArray(1, c));
    }
    QTRY_COMPARE_WITH_TIMEOUT(sim.exchanges().size(), 3, kWaitMs);
    for (const auto &row : sim.exchanges()) {
        QCOMPARE(row.size(), 8);
        // On the adapter's 16 ms ticks of the monotonic clock.
        QCOMPARE(row.at(7).toLongLong() % 16000, 0);
    }
    STOP_SIM(sim);
}

// A reply held back goes onto the unit's line when it is due, behind the
// echo on the line then, its bytes one after another: never between the
// bytes of another reply.
void TestSimProcess::wireLateReplyGoesBehindTheEchoOnTheLine()
{
    ProgramDir dir;
    // With this seed the first reply is late and the second is not.
    SimRun sim(dir, {u"--wire"_qs, u"--late"_qs, u"50"_qs, u"--late-ms"_qs, u"300"_qs, u"--seed"_qs, u"8"_qs});
    START_SIM(sim);
    SlaveLine line(ComPortMap(dir.path()).devicePath(1));
    QVERIFY(line.setBaud(1200));
    line.write("L");
    // Read on its own, as the first request.
    sim.command("status");
    QTRY_VERIFY_WITH_TIMEOUT(sim.output().contains(u"received 1,"_qs), kWaitMs);
    // 60 characters are half a second at 1200 baud: the late reply falls due
    // while their echo is on the line.
    QByteArray block;
    for (int i = 0; i < 60; ++i)
        block += char('a' + i % 26);
    line.write(block);
    QCOMPARE(line.read(61, kWaitMs), block + 'L');
    QTRY_COMPARE_WITH_TIMEOUT(sim.exchanges().size(), 2, kWaitMs);
    QVERIFY(sim.exchanges().at(1).at(5).contains("late"));
    STOP_SIM(sim);
}

void TestSimProcess::commandLine()
{
    QProcess help;
    help.start(QStringLiteral(ZQXSIM_PATH), {u"--help"_qs});
    QVERIFY(help.waitForFinished(kWaitMs));
    QCOMPARE(help.exitCode(), 0);
    const QString text = QString::fromLocal8Bit(help.readAllStandardOutput());
    for (const char *option :
         {"--test-com",    "--loop-com",   "--settings",   "--io-file",     "--io-base",      "--test-device",
          "--loop-device", "--baud",       "--loop-baud",  "--test-parity", "--drop",         "--corrupt",
          "--delay",       "--late",       "--late-ms",    "--silent",      "--seed",         "--loop-fault",
          "--pump",        "--pump-state", "--pump-cycle", "--pump-window", "--exchange-log", "--quiet", "--status",
          "[PORTS]",       "null-modem",   "silent on|off"})
        QVERIFY2(text.contains(QLatin1String(option)), option);

    QProcess bad;
    bad.start(QStringLiteral(ZQXSIM_PATH), {u"--drop"_qs, u"lots"_qs});
    QVERIFY(bad.waitForFinished(kWaitMs));
    QCOMPARE(bad.exitCode(), 2);
    QVERIFY(bad.readAllStandardError().contains("--drop"));

    // An I/O "file" that is a device is refused before anything is set up.
    QProcess device;
    device.start(QStringLiteral(ZQXSIM_PATH), {u"--io-file"_qs, u"/dev/null"_qs});
    QVERIFY(device.waitForFinished(kWaitMs));
    QCOMPARE(device.exitCode(), 1);
    QVERIFY(device.readAllStandardError().contains("not a regular file"));
}

namespace {
// Another writer holding the settings file's lock for as long as it lives.
class HeldSettingsLock {
public:
    explicit HeldSettingsLock(const QString &settings)
          : m_fd(::open(QFile::encodeName(settings + u".lock"_qs).constData(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666))
    {
        if (m_fd >= 0 && ::flock(m_fd, LOCK_EX) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~HeldSettingsLock() { release(); }
    bool held() const { return m_fd >= 0; }
    void release()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

// Waits until the simulator says it waits for the lock; what it printed so
// far goes to errors.
bool waitsForTheLock(SimRun &run, QString *errors)
{
    return QTest::qWaitFor(
               [&] {
                   *errors += run.errors();
                   return errors->contains(u"waiting for the lock on"_qs) ||
                          run.process().state() == QProcess::NotRunning;
               },
               kStartMs) &&
           errors->contains(u"waiting for the lock on"_qs);
}
} // namespace

// A FIFO (or a link, or a directory) under the lock file's name would hang
// the simulator before its first line; it is refused and named.
void TestSimProcess::settingsLockThatIsNoFileIsRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << u"fifo"_qs;
    QTest::newRow("link") << u"link"_qs;
    QTest::newRow("directory") << u"directory"_qs;
}

void TestSimProcess::settingsLockThatIsNoFileIsRefused()
{
    QFETCH(QString, kind);
    ProgramDir dir;
    dir.writeFile(u"Vodrik2.INI"_qs, "[MAIN]\nBaud=9600\n");
    const QByteArray lock = QFile::encodeName(dir.filePath(u"Vodrik2.INI.lock"_qs));
    if (kind == u"fifo"_qs)
        QCOMPARE(::mkfifo(lock.constData(), 0666), 0);
    else if (kind == u"link"_qs)
        QCOMPARE(::symlink("elsewhere", lock.constData()), 0);
    else
        QCOMPARE(::mkdir(lock.constData(), 0777), 0);
    SimRun run(dir, {});
    QVERIFY(run.process().waitForFinished(kWaitMs));
    QCOMPARE(run.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.process().exitCode(), 1);
    const QString errors = run.errors();
    QVERIFY2(errors.contains(dir.filePath(u"Vodrik2.INI.lock"_qs) + u" is not a regular file"_qs), qPrintable(errors));
    QCOMPARE(dir.readFile(u"Vodrik2.INI"_qs), QByteArray("[MAIN]\nBaud=9600\n"));
    QVERIFY(!QFile::exists(dir.filePath(u"elsewhere"_qs)));
}

// The settings are written before the simulator is ready; an operator's
// Ctrl+C (or a service manager's SIGTERM) ends a wait for another writer.
void TestSimProcess::stopEndsTheWaitForTheSettingsLock()
{
    ProgramDir dir;
    dir.writeFile(u"Vodrik2.INI"_qs, "[MAIN]\nBaud=9600\n");
    HeldSettingsLock other(dir.filePath(u"Vodrik2.INI"_qs));
    QVERIFY(other.held());
    for (int signal : {SIGTERM, SIGINT}) {
        SimRun run(dir, {});
        QString errors;
        QVERIFY2(waitsForTheLock(run, &errors), qPrintable(errors));
        QCOMPARE(::kill(pid_t(run.process().processId()), signal), 0);
        QVERIFY(run.process().waitForFinished(kWaitMs));
        QCOMPARE(run.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.process().exitCode(), 1);
        errors += run.errors();
        QVERIFY2(errors.contains(u"stopped while waiting for the lock on "_qs), qPrintable(errors));
        QCOMPARE(dir.readFile(u"Vodrik2.INI"_qs), QByteArray("[MAIN]\nBaud=9600\n"));
    }
}

// A member waits until the simulator queues behind its lock, swaps the
// settings file for a link to a file of root's and lets go: the name is
// judged again once the lock is held, and the link of another user's is not
// followed.
void TestSimProcess::settingsSwappedDuringTheWaitAreNotFollowed()
{
    if (::geteuid() != 0)
        QSKIP("needs root to plant a link of another user's");
    ProgramDir dir;
    const QString settings = dir.filePath(u"Vodrik2.INI"_qs);
    dir.writeFile(u"Vodrik2.INI"_qs, "[MAIN]\nBaud=9600\n");
    QVERIFY(QDir(dir.path()).mkdir(u"etc"_qs));
    dir.writeFile(u"etc/secret"_qs, "root only\n");
    const QByteArray secret = QFile::encodeName(dir.filePath(u"etc/secret"_qs));
    QCOMPARE(::chmod(secret.constData(), 0600), 0);
    HeldSettingsLock member(settings);
    QVERIFY(member.held());
    SimRun run(dir, {});
    QString errors;
    QVERIFY2(waitsForTheLock(run, &errors), qPrintable(errors));
    QVERIFY(QFile::remove(settings));
    QCOMPARE(::symlink(secret.constData(), QFile::encodeName(settings).constData()), 0);
    QCOMPARE(::lchown(QFile::encodeName(settings).constData(), 4242, 4242), 0);
    member.release();
    QVERIFY(run.process().waitForFinished(kWaitMs));
    QCOMPARE(run.process().exitCode(), 1);
    errors += run.errors();
    QVERIFY2(errors.contains(settings), qPrintable(errors));
    QCOMPARE(dir.readFile(u"etc/secret"_qs), QByteArray("root only\n"));
    struct stat st {};
    QVERIFY(::stat(secret.constData(), &st) == 0 && (st.st_mode & 07777) == 0600);
}

// Past a file size limit the write fails and is reported; the signal that
// limit sends never ends the simulator.
void TestSimProcess::fileSizeLimitIsAWriteError()
{
    ProgramDir dir;
    const QByteArray old = "[MAIN]\nBaud=9600\n; " + QByteArray(200, 'x') + '\n';
    dir.writeFile(u"Vodrik2.INI"_qs, old);
    QProcess sim;
    sim.setProgram(QStringLiteral(ZQXSIM_PATH));
    // An existing stand-in is taken as it is: the settings file is the one write.
    const QString io = dir.writeIoPortStandIn(u"io.bin"_qs);
    sim.setArguments({u"--settings"_qs, dir.filePath(u"Vodrik2.INI"_qs), u"--io-file"_qs, io, u"--quiet"_qs});
    sim.setChildProcessModifier([] {
        const rlimit limit{64, 64};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    sim.start();
    QVERIFY(sim.waitForFinished(kWaitMs));
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 1);
    const QString errors = QString::fromLocal8Bit(sim.readAllStandardError());
    QVERIFY2(errors.contains(u"File too large"_qs), qPrintable(errors));
    QCOMPARE(dir.readFile(u"Vodrik2.INI"_qs), old);
}

int runSimProcessTests(int argc, char **argv)
{
    TestSimProcess t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_simprocess.moc"
