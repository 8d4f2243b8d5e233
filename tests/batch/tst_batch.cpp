// Batch mode end to end: vodrik2 --batch against zqx-sim on pseudo-terminals
// mapped in a temporary program directory, as a production line runs it.

#include "loopbyloop.h"

#include "batch/batchoperatorui.h"
#include "batch/batchoptions.h"
#include "batch/batchrun.h"
#include "batch/batchsetup.h"
#include "batch/batchview.h"
#include "batch/progressline.h"
#include "core/millisec.h"
#include "ports/portoutput.h"
#include "run/runengine.h"
#include "stats/runrecorder.h"
#include "stats/schemavalidator.h"
#include "support/junitcases.h"
#include "support/simunit.h"
#include "support/echopeer.h"
#include "support/programdir.h"
#include "support/ptypair.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QTest>
#include <QSerialPort>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {
// Bounds the simulator's start and the program's start, and is added to the first loop's bound in
// runBatch().
constexpr int kStartMs = 30000; // generous: a loaded 2-core machine
constexpr int kRunMs = 120000;
// The longest wait between two progress lines; only the first line gets kStartMs on top, so 60 s
// in all.
constexpr int kLoopMs = 30000; // one loop of 50 exchanges, as generous

// The simulator, quiet, as the unit under test.
class Sim : public SimUnit {
public:
    // The options in extra follow --quiet on the simulator's command line; tests use them to plant
    // faults or to silence the unit.
    Sim(const ProgramDir &dir, const QStringList &extra)
          : SimUnit(QStringLiteral(ZQXSIM_PATH), dir, QStringList{u"--quiet"_qs} + extra)
    {
    }
    bool ready() { return waitReady(kStartMs); }
};

// An exit code of -1 means that the program did not end by itself with a code: a signal ended it,
// or waitLoopByLoop() killed it. No test expects -1, so either case fails the comparison, and
// errors then tells which it was, since a kill puts its reason on the first line.
struct Batch {
    int exitCode = -1;
    QString errors;
};

// Works in two ways. Without a process from the caller it blocks until the run ends and returns
// the result. With one it only starts the program and returns a default Batch at once; the caller
// then waits, reads the output and takes the exit code from the process. Anything the caller set
// on the process before, such as an environment or a child modifier, is kept.
Batch runBatch(const ProgramDir &dir, const QStringList &args, QProcess *running = nullptr)
{
    QProcess own;
    // A run that goes on after this function needs the caller's process: the local one is
    // destroyed on return, and a QProcess kills its program when it is destroyed.
    QProcess &p = running ? *running : own;
    p.setProgram(QStringLiteral(VODRIK2_PATH));
    p.setArguments(QStringList{u"--batch"_qs, u"--settings-dir"_qs, dir.path()} + args);
    p.start();
    if (!running) {
        QByteArray errors;
        // The first progress line has 30 + 30 = 60 s, which covers the program's start and its
        // first loop, and each later one has 30 s. A run that prints no progress lines must end
        // within the first 60 s.
        const QString killed = waitLoopByLoop(p, kStartMs + kLoopMs, kLoopMs, &errors);
        if (!killed.isEmpty())
            return {-1, killed + u'\n' + QString::fromLocal8Bit(errors)};
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromLocal8Bit(errors)};
    }
    return {};
}

// Loop switching through the loop COM port (COM2) or the parallel port (LPT1
// through the I/O-port stand-in). Not quiet: each finished loop's line bounds
// the wait for the next.
QStringList healthyRun(const ProgramDir &dir, const QString &loopSwitch = u"com"_qs)
{
    const QString lpt = loopSwitch == u"com"_qs ? u"2"_qs : u"1"_qs;
    // Tests edit this list by its literal items: one looks up "1-8" to shorten the run, another
    // looks up "--exchanges" and removes the item after it. Each option and each value therefore
    // stays an item of its own, with the value directly behind its option.
    return {u"--com"_qs,       u"1"_qs,
            u"--switch"_qs,    loopSwitch,
            u"--lpt"_qs,       lpt,
            u"--loops"_qs,     u"1-8"_qs,
            u"--exchanges"_qs, u"50"_qs,
            u"--mode"_qs,      u"char"_qs,
            u"--report"_qs,    dir.filePath(u"r.json"_qs),
            u"--junit"_qs,     dir.filePath(u"j.xml"_qs),
            u"--unit"_qs,      u"SN-1"_qs,
            u"--operator"_qs,  u"ann"_qs};
}

// A file that cannot be opened, text that is not JSON and a top level that is not an object all
// give an empty object. No error is reported here; the caller sees it as an empty record or as a
// missing value in a later comparison.
QJsonObject readJson(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

// An empty list means the record is valid. A schema that cannot be opened is returned as an error
// of its own, so a missing schema file fails the test instead of passing every record.
QStringList schemaErrors(const QJsonObject &record)
{
    QFile f(QStringLiteral(VODRIK_SOURCE_DIR "/docs/run-record.schema.json"));
    if (!f.open(QIODevice::ReadOnly))
        return {u"schema not readable"_qs};
    return SchemaValidator(QJsonDocument::fromJson(f.readAll()).object()).validate(record);
}

// The program with any arguments (no --batch added), run to its end.
struct Ran {
    // Stays -1 for a program that a signal ended, which has no exit code of its own.
    // fileSizeLimitIsAWriteError() tells a signal from a reported error by it.
    int exitCode = -1;
    QByteArray out;
    QString errors;
};

// Runs the program to its end and collects both output streams. inChild runs in the child process
// before the program is loaded, so limits set and capabilities dropped there never touch the test
// itself. env replaces the whole environment, which is why callers start from the system's and
// remove or add single variables.
Ran runProgram(const QStringList &args, const std::function<void()> &inChild = {},
               const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProgram(QStringLiteral(VODRIK2_PATH));
    p.setArguments(args);
    p.setProcessEnvironment(env);
    if (inChild)
        p.setChildProcessModifier(inChild);
    p.start();
    p.waitForFinished(kRunMs);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            QString::fromLocal8Bit(p.readAllStandardError())};
}

// Asks the kernel for the effective set of the calling process. Version 3 of the call spreads the
// capabilities over two 32-bit words, so data needs two elements: capability 8 is bit 8 of word 0,
// capability 38 is bit 6 of word 1. A failing call counts as not having the capability.
bool hasCapability(int cap)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    return (data[cap / 32].effective & (1u << (cap % 32))) != 0;
}

// Runs in the child between fork and exec. Root gets its capabilities back
// from the bounding set at exec, so the file-permission overrides leave the
// bounding set (and the inherited and ambient sets): the program then meets
// file modes as an ordinary user does.
void withoutPermissionOverride()
{
    const int caps[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH};
    // Dropping from the bounding set needs CAP_SETPCAP, so callers check for that first and skip
    // the test without it. The ambient set is emptied as well because it is what carries
    // capabilities through exec for a user other than root.
    for (int cap : caps)
        ::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
    ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    // The current sets are read first because capset replaces them whole; changing only the two
    // bits in what was read leaves the other capabilities as they were.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0)
        return;
    for (int cap : caps) {
        // For root, exec hands back what is in the inheritable set or in the bounding set, so a
        // bit left in either would undo the drop. CAP_DAC_OVERRIDE is 1 and CAP_DAC_READ_SEARCH is
        // 2: both lie in word 0, with the masks 0x2 and 0x4.
        data[cap / 32].inheritable &= ~(1u << (cap % 32));
        data[cap / 32].effective &= ~(1u << (cap % 32));
    }
    syscall(SYS_capset, &header, data);
}

// A group this user is not in, to give a device to; as root one the user
// database lists root in nowhere (dialout on Debian). Empty when none.
QString groupNotJoined()
{
    const struct passwd *me = ::getpwuid(::getuid());
    if (!me)
        return {};
    // On entry the room in the array, on return the number of groups found. With more than 256
    // groups getgrouplist() returns -1 and the function gives up with an empty name.
    int count = 256;
    std::vector<gid_t> mine(size_t(count), 0);
    if (::getgrouplist(me->pw_name, me->pw_gid, mine.data(), &count) < 0)
        return {};
    // Cuts off the unused tail. Its entries are still 0, and joined() would take them for
    // membership in group 0.
    mine.resize(size_t(count));
    const auto joined = [&mine](gid_t gid) { return std::find(mine.begin(), mine.end(), gid) != mine.end(); };
    // dialout comes first, as the group serial devices usually belong to on Debian; the search
    // through the whole group database is only for when it does not exist or is already joined.
    if (const struct group *dialout = ::getgrnam("dialout"); dialout && !joined(dialout->gr_gid))
        return QStringLiteral("dialout");
    QString found;
    ::setgrent();
    while (const struct group *g = ::getgrent()) {
        // Group 0 is passed over whatever the membership list says, so a device is never given to
        // root's own group.
        if (g->gr_gid != 0 && !joined(g->gr_gid)) {
            // Copied into a QString before the loop is left, because getgrent() returns storage
            // that later calls on the group database may overwrite.
            found = QString::fromLocal8Bit(g->gr_name);
            break;
        }
    }
    ::endgrent();
    return found;
}

// Empty when the device cannot be examined or when its group number has no name. The caller
// requires a name, since the message under test has to quote it.
QString groupOf(const QString &device)
{
    struct stat st {};
    if (::stat(device.toLocal8Bit().constData(), &st) != 0)
        return {};
    const struct group *g = ::getgrgid(st.st_gid);
    return g ? QString::fromLocal8Bit(g->gr_name) : QString();
}

// A pseudo-terminal whose slave nobody holds open, so the listing shows it free.
class LonePty {
public:
    // The slave path is set only once all three steps have worked: a slave cannot be opened before
    // grantpt() and unlockpt(). Tests check for an empty path before they use the line. The master
    // stays open for the object's life, because closing it takes the slave away.
    LonePty()
    {
        // O_NOCTTY keeps the terminal from becoming this process's controlling terminal. O_CLOEXEC
        // keeps the master out of the programs the tests start, so that the destructor's close
        // really is the last one.
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_master >= 0 && ::grantpt(m_master) == 0 && ::unlockpt(m_master) == 0)
            m_slave = QString::fromLocal8Bit(::ptsname(m_master));
    }
    ~LonePty()
    {
        if (m_master >= 0)
            ::close(m_master);
    }
    // A copy would close the same descriptor a second time, possibly after the number had been
    // given to another file.
    LonePty(const LonePty &) = delete;
    LonePty &operator=(const LonePty &) = delete;
    QString slavePath() const { return m_slave; }

private:
    int m_master = -1;
    QString m_slave;
};

// The far end goes away: its reader stops first, then the master closes, as
// when the cable is pulled.
void pullCable(PtyPair &pty, EchoPeer &peer)
{
    // The notifier must be off before the descriptor closes. Left on, it would watch a closed
    // descriptor, or whatever file gets the same number next.
    if (auto *n = peer.findChild<QSocketNotifier *>())
        n->setEnabled(false);
    pty.closeMaster();
}

// Test case name -> "failure: message", "error: message" or "skipped: message"
// ("" when it passed).
// Test case -> how it ended ("failure: <message>"; empty for a pass).
QMap<QString, QString> junitCases(const QString &path)
{
    // An unreadable file gives an empty map, and value() on a missing key gives an empty string,
    // which also reads as a pass. Callers therefore check the number of cases, or that the key
    // exists, before they trust an empty result.
    QFile f(path);
    QMap<QString, QString> cases;
    if (!f.open(QIODevice::ReadOnly))
        return cases;
    const QMap<QString, JUnitCase> read = readJUnitCases(f.readAll());
    for (auto it = read.cbegin(); it != read.cend(); ++it)
        cases.insert(it.key(), it.value().summary());
    return cases;
}
} // namespace

// Qt Test runs each slot, and one ending in _data supplies the rows for the slot of the same name,
// which then runs once per row. Apart from loopLists and openFailureSetsTheExitCode the tests
// start the real program, most of them in a fresh ProgramDir. The exit codes they pin down are 0
// for a pass, 1 for a failed unit, 3 for a silent one, 64 for bad usage, 69 for a port not
// available, 74 for an I/O error, 77 for a refused device and 128 plus the number for a signal.
class TestBatch : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void loopLists_data();
    void loopLists();
    void healthyUnitPassesEveryLoop_data();
    void healthyUnitPassesEveryLoop();
    void faultyLoopFailsAlone_data();
    void faultyLoopFailsAlone();
    void silentUnitGivesUpEarly();
    void cutStringIsAShortReplyNamedByPath();
    void missingPortIsUnavailable();
    void portHeldByAnotherProgramIsUnavailable();
    void badUsage_data();
    void badUsage();
    void ownOptionsNeverOpenTheWindow_data();
    void ownOptionsNeverOpenTheWindow();
    void errorRateAloneIsTheLimit_data();
    void errorRateAloneIsTheLimit();
    void reportsGoToStandardOutputAndThroughLinks();
    void reportThroughAnotherUsersLinkIsRefused_data();
    void reportThroughAnotherUsersLinkIsRefused();
    void fileSizeLimitIsAWriteError();
    void endedRunWritesInterruptedReport_data();
    void endedRunWritesInterruptedReport();
    void refusedDeviceNamesTheGroupToJoin_data();
    void refusedDeviceNamesTheGroupToJoin();
    void openFailureSetsTheExitCode_data();
    void openFailureSetsTheExitCode();
    void lostTestDeviceEndsWithIoError_data();
    void lostTestDeviceEndsWithIoError();
    void listPortsShowsComNumbersAndBusy_data();
    void listPortsShowsComNumbersAndBusy();
};

void TestBatch::loopLists_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("loops");
    QTest::newRow("range") << u"1-8"_qs << QList<int>{1, 2, 3, 4, 5, 6, 7, 8};
    QTest::newRow("list") << u"2,5,7"_qs << QList<int>{2, 5, 7};
    // A space after the comma is accepted.
    QTest::newRow("mixed") << u"1-2, 6"_qs << QList<int>{1, 2, 6};
    // One bad item voids the whole list: "1-9" gives no loops at all, not 1 to 8. In this table an
    // empty list stands for a refused text.
    QTest::newRow("beyond 8") << u"1-9"_qs << QList<int>{};
    QTest::newRow("zero") << u"0"_qs << QList<int>{};
    QTest::newRow("reversed") << u"5-3"_qs << QList<int>{};
    QTest::newRow("empty item") << u"1,,2"_qs << QList<int>{};
    QTest::newRow("word") << u"all"_qs << QList<int>{};
}

void TestBatch::loopLists()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, loops);
    QCOMPARE(BatchOptions::parseLoops(text), loops);
}

// faultyLoopFailsAlone_data() uses these rows too. That test fetches only loopSwitch, so a column
// added here does not disturb it, but a row added here runs in both tests.
void TestBatch::healthyUnitPassesEveryLoop_data()
{
    QTest::addColumn<QString>("loopSwitch");
    QTest::addColumn<QString>("station"); // [HISTORY] Station=; empty: none set
    // With no station set, the record is expected to carry the machine's host name.
    QTest::newRow("loop COM port") << u"com"_qs << QString();
    QTest::newRow("parallel port") << u"lpt"_qs << u"line 3 / bench B"_qs;
}

void TestBatch::healthyUnitPassesEveryLoop()
{
    QFETCH(QString, loopSwitch);
    QFETCH(QString, station);
    ProgramDir dir;
    if (!station.isEmpty())
        dir.writeFile(u"Vodrik2.INI"_qs, u"[HISTORY]\r\nStation=%1\r\n"_qs.arg(station).toUtf8());
    Sim sim(dir, {});
    // The batch may only start once the simulator is ready; otherwise its first exchanges could go
    // unanswered and fail a healthy unit.
    QVERIFY(sim.ready());
    const Batch b = runBatch(dir, healthyRun(dir, loopSwitch) + QStringList{u"--part"_qs, u"PN-4711/B"_qs});
    QVERIFY2(b.exitCode == 0, qPrintable(b.errors));
    QVERIFY2(b.errors.contains(u"PASS"_qs), qPrintable(b.errors));

    const QMap<QString, QString> cases = junitCases(dir.filePath(u"j.xml"_qs));
    // The count is checked first: a loop missing from the file would not show in the walk below,
    // which sees only the cases that are there.
    QCOMPARE(cases.size(), 8);
    for (auto it = cases.cbegin(); it != cases.cend(); ++it)
        QVERIFY2(it.value().isEmpty(), qPrintable(it.key() + u": "_qs + it.value()));

    const QJsonObject record = readJson(dir.filePath(u"r.json"_qs));
    // An empty object means that the report could not be read; this says so plainly before the
    // schema check lists every missing key.
    QVERIFY(!record.isEmpty());
    const QStringList invalid = schemaErrors(record);
    QVERIFY2(invalid.isEmpty(), qPrintable(invalid.join(u'\n')));
    QCOMPARE(record.value(u"unit"_qs).toString(), u"SN-1"_qs);
    QCOMPARE(record.value(u"operator"_qs).toString(), u"ann"_qs);
    QCOMPARE(record.value(u"verdict"_qs).toObject().value(u"passed"_qs), QJsonValue(true));
    QCOMPARE(record.value(u"result"_qs).toString(), u"passed"_qs);
    QCOMPARE(record.value(u"part"_qs).toString(), u"PN-4711/B"_qs);
    QCOMPARE(record.value(u"station"_qs).toString(), station.isEmpty() ? QSysInfo::machineHostName() : station);
    QVERIFY(record.value(u"durationSeconds"_qs).toDouble() > 0);
    // The setup under the keys the window's record uses, the batch's own
    // options apart.
    QCOMPARE(record.value(u"setup"_qs).toObject().keys(),
             (QStringList{u"AutoLoop"_qs, u"Baud"_qs, u"ComP"_qs, u"DoLoop"_qs, u"Interval"_qs, u"LPort"_qs, u"Loop"_qs,
                          u"PPort"_qs, u"SendString"_qs, u"UseComm"_qs}));
    QCOMPARE(record.value(u"batchOptions"_qs).toObject().value(u"loops"_qs).toString(), u"1,2,3,4,5,6,7,8"_qs);
    // The run left its own record under runs/, like a window run; --report
    // is a copy of it.
    const QString runs = qEnvironmentVariable("XDG_DATA_HOME") + u"/vodrik2/runs"_qs;
    // The directory can hold records of other runs as well, so the right one is found by its runId
    // and not by file name or order. It must then equal the report in every field. The path is
    // built on XDG_DATA_HOME, which has to be set for this test.
    bool found = false;
    for (const QString &name : QDir(runs).entryList({u"*.json"_qs}, QDir::Files)) {
        const QJsonObject own = readJson(runs + u'/' + name);
        if (own.value(u"runId"_qs) == record.value(u"runId"_qs)) {
            found = true;
            QCOMPARE(own, record);
        }
    }
    QVERIFY2(found, qPrintable(runs));
    // The device that did the loop selection's writes.
    const QJsonArray devices = record.value(u"devices"_qs).toArray();
    // Element 0 is the test port, element 1 what switches the loops.
    QCOMPARE(devices.size(), 2);
    const QString selector = devices.at(1).toObject().value(u"device"_qs).toString();
    if (loopSwitch == u"lpt"_qs)
        QCOMPARE(selector, dir.filePath(u"io.bin"_qs));
    else
        QVERIFY2(selector.startsWith(u"COM2 /dev/"_qs), qPrintable(selector));
}

// A unit that answers nothing fails in seconds: the run gives up once its
// first exchanges all time out, and the loops after say they were not run.
void TestBatch::silentUnitGivesUpEarly()
{
    ProgramDir dir;
    Sim sim(dir, {u"--silent"_qs});
    QVERIFY(sim.ready());
    QStringList args = healthyRun(dir, u"lpt"_qs);
    // Three loops are enough: loop 1 has to fail, and loops 2 and 3 show that what follows is
    // skipped.
    args.replace(args.indexOf(u"1-8"_qs), u"1-3"_qs);
    args << u"--give-up-after"_qs << u"4"_qs;
    const Batch b = runBatch(dir, args);
    // A unit that answers nothing has a code of its own, apart from the 1 of a unit that answers
    // with errors.
    QVERIFY2(b.exitCode == 3, qPrintable(b.errors));
    const QMap<QString, QString> cases = junitCases(dir.filePath(u"j.xml"_qs));
    QCOMPARE(cases.size(), 3);
    QVERIFY2(cases.value(u"loop 1"_qs).startsWith(u"failure: the unit answered nothing"_qs),
             qPrintable(cases.value(u"loop 1"_qs)));
    for (const QString &loop : {u"loop 2"_qs, u"loop 3"_qs})
        QVERIFY2(cases.value(loop).startsWith(u"skipped: not run"_qs), qPrintable(cases.value(loop)));
    const QJsonObject record = readJson(dir.filePath(u"r.json"_qs));
    QVERIFY(schemaErrors(record).isEmpty());
    // The count equals the value given to --give-up-after: the run stops at the fourth time-out
    // and does not go on to the 50 exchanges planned for the loop.
    for (const QJsonValue &row : record.value(u"loops"_qs).toArray())
        if (row.toObject().value(u"label"_qs) == u"1"_qs)
            QCOMPARE(row.toObject().value(u"errorKinds"_qs).toObject().value(u"timeOut"_qs).toInteger(), 4);
}

// String mode: a reply cut short by the time-out is one error, and its record
// says "short reply" with the bytes that did arrive; a device given by path
// is named by it.
void TestBatch::cutStringIsAShortReplyNamedByPath()
{
    PtyPair line;
    QVERIFY(line.isValid());
    EchoPeer peer(line.masterFd());
    // Counts across calls, because a block can arrive in several pieces and the rule sees only one
    // piece at a time.
    qint64 seen = 0;
    // Every block's last byte is kept back.
    peer.setRule([&seen](const QByteArray &received) {
        QByteArray reply;
        // Bytes 100, 200 and so on are swallowed. Two exchanges of 100 bytes therefore get 99
        // bytes back each, 198 in all, which is the bytesReceived checked at the end.
        for (char c : received)
            if (++seen % 100 != 0)
                reply += c;
        return reply;
    });
    ProgramDir dir;
    // No COM number is mapped, so the device can only be reached and named by its path.
    dir.mapPorts({});
    QProcess p;
    // The process is passed in so that the call returns at once. The echo peer answers from this
    // thread's event loop; a blocking wait would leave the program without any reply.
    runBatch(dir,
             {u"--device"_qs, line.slavePath(), u"--switch"_qs, u"none"_qs, u"--loops"_qs, u"2"_qs, u"--exchanges"_qs,
              u"2"_qs, u"--mode"_qs, u"string"_qs, u"--quiet"_qs, u"--report"_qs, dir.filePath(u"r.json"_qs)},
             &p);
    QVERIFY(p.waitForStarted(kStartMs));
    // This wait keeps handling events while it polls, and so keeps the echo peer working.
    QTRY_VERIFY_WITH_TIMEOUT(p.state() == QProcess::NotRunning, kRunMs);
    const QString errors = QString::fromLocal8Bit(p.readAllStandardError());
    QVERIFY2(p.exitCode() == 1, qPrintable(errors));
    QVERIFY2(!errors.contains(u"COM255"_qs), qPrintable(errors));
    const QJsonObject record = readJson(dir.filePath(u"r.json"_qs));
    QVERIFY(schemaErrors(record).isEmpty());
    QCOMPARE(record.value(u"devices"_qs).toArray().at(0).toObject().value(u"device"_qs).toString(), line.slavePath());
    QJsonObject row;
    // With --switch none nothing selects the loop, and the row's label says so; the plain label
    // "2" would not be found.
    for (const QJsonValue &r : record.value(u"loops"_qs).toArray())
        if (r.toObject().value(u"label"_qs) == u"2 not switched"_qs)
            row = r.toObject();
    QCOMPARE(row.value(u"errors"_qs).toInteger(), 2);
    QCOMPARE(row.value(u"errorKinds"_qs).toObject().value(u"shortReply"_qs).toInteger(), 2);
    QCOMPARE(row.value(u"errorKinds"_qs).toObject().value(u"timeOut"_qs).toInteger(), 0);
    // The bytes of a reply cut short still count as received: 2 * 99 = 198.
    QCOMPARE(row.value(u"bytesReceived"_qs).toInteger(), 2 * 99);
}

void TestBatch::faultyLoopFailsAlone_data() { healthyUnitPassesEveryLoop_data(); }

void TestBatch::faultyLoopFailsAlone()
{
    QFETCH(QString, loopSwitch);
    ProgramDir dir;
    // The fault is tied to loop 5 alone. Taking one byte for each exchange in character mode and a
    // 30 percent loss, the chance that all 50 pass is 0.7 to the 50th, about 2 in 100 million, so
    // the loop fails without a fixed seed.
    Sim sim(dir, {u"--loop-fault"_qs, u"5:drop=30"_qs});
    QVERIFY(sim.ready());
    const Batch b = runBatch(dir, healthyRun(dir, loopSwitch));
    QVERIFY2(b.exitCode == 1, qPrintable(b.errors));

    const QMap<QString, QString> cases = junitCases(dir.filePath(u"j.xml"_qs));
    QCOMPARE(cases.size(), 8);
    // Both directions count: loop 5 must show its errors and the other seven must stay clear,
    // which proves that errors are booked on the loop that was selected at the time.
    for (auto it = cases.cbegin(); it != cases.cend(); ++it) {
        if (it.key() == u"loop 5"_qs)
            QVERIFY2(it.value().contains(u"errors ("_qs), qPrintable(it.value()));
        else
            QVERIFY2(it.value().isEmpty(), qPrintable(it.key() + u": "_qs + it.value()));
    }
    const QJsonObject record = readJson(dir.filePath(u"r.json"_qs));
    QVERIFY(schemaErrors(record).isEmpty());
    QCOMPARE(record.value(u"verdict"_qs).toObject().value(u"passed"_qs), QJsonValue(false));
    QCOMPARE(record.value(u"result"_qs).toString(), u"failed"_qs);
}

void TestBatch::missingPortIsUnavailable()
{
    ProgramDir dir;
    // The mapped path is never created, so COM1 has a device name but no device.
    dir.mapPorts({{1, dir.filePath(u"gone"_qs)}});
    const Batch b = runBatch(dir, {u"--com"_qs, u"1"_qs, u"--switch"_qs, u"none"_qs, u"--exchanges"_qs, u"5"_qs});
    QCOMPARE(b.exitCode, 69);
    const QStringList lines = b.errors.trimmed().split(u'\n');
    // A port that cannot be used gives one line and no run: no progress lines and no summary.
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(dir.filePath(u"gone"_qs)), qPrintable(b.errors));
}

// Another program (here this test, through Qt's own lock on the device)
// holds the test port: the port is in use, not refused, whatever words the
// serial layer uses for a taken lock.
void TestBatch::portHeldByAnotherProgramIsUnavailable()
{
    LonePty line;
    QVERIFY(!line.slavePath().isEmpty());
    // Opening through QSerialPort takes the lock for as long as holder lives, so it has to stay in
    // scope until runBatch() has returned.
    QSerialPort holder(line.slavePath());
    QVERIFY2(holder.open(QIODevice::ReadWrite), qPrintable(holder.errorString()));
    ProgramDir dir;
    dir.mapPorts({{1, line.slavePath()}});
    const Batch b = runBatch(dir, {u"--com"_qs, u"1"_qs, u"--switch"_qs, u"none"_qs, u"--exchanges"_qs, u"5"_qs});
    QCOMPARE(b.exitCode, 69);
    const QStringList lines = b.errors.trimmed().split(u'\n');
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(line.slavePath()), qPrintable(b.errors));
}

void TestBatch::badUsage_data()
{
    // In every row the program directory holds Vodrik2.INI (COM1 and COM2 on
    // one device), a directory "sub", a FIFO "fifo" and a link "out" to the
    // FIFO; "%dir%" stands for the program directory.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("named"); // what the message names
    QTest::addColumn<bool>("asUser"); // without root's permission override
    // The named column is matched as a plain substring of the message, so the text need only
    // mention the option or path at fault. Every row expects exit code 64.
    QTest::newRow("unknown option") << QStringList{u"--bogus"_qs} << u"bogus"_qs << false;
    QTest::newRow("loops") << QStringList{u"--loops"_qs, u"9"_qs} << u"--loops"_qs << false;
    QTest::newRow("loop twice") << QStringList{u"--loops"_qs, u"5,5"_qs} << u"--loops"_qs << false;
    // The repeat is hidden in a range: 1-3 already holds loop 2.
    QTest::newRow("loop twice in ranges") << QStringList{u"--loops"_qs, u"1-3,2"_qs} << u"--loops"_qs << false;
    QTest::newRow("mode") << QStringList{u"--mode"_qs, u"block"_qs} << u"--mode"_qs << false;
    QTest::newRow("switch") << QStringList{u"--switch"_qs, u"usb"_qs} << u"--switch"_qs << false;
    QTest::newRow("exchanges and seconds")
        << QStringList{u"--exchanges"_qs, u"5"_qs, u"--seconds"_qs, u"1"_qs} << u"--seconds"_qs << false;
    // NaN compares false with every number, so a test such as "below 0 or above the limit" would
    // let it through; it needs a check of its own. The same goes for the error rate further down.
    QTest::newRow("seconds nan") << QStringList{u"--seconds"_qs, u"nan"_qs} << u"--seconds"_qs << false;
    QTest::newRow("com and device") << QStringList{u"--com"_qs, u"1"_qs, u"--device"_qs, u"/dev/null"_qs}
                                    << u"--device"_qs << false;
    QTest::newRow("rate") << QStringList{u"--max-error-rate"_qs, u"101"_qs} << u"--max-error-rate"_qs << false;
    QTest::newRow("rate nan") << QStringList{u"--max-error-rate"_qs, u"nan"_qs} << u"--max-error-rate"_qs << false;
    QTest::newRow("address with prefix") << QStringList{u"--io-address"_qs, u"0x3040"_qs} << u"--io-address"_qs
                                         << false;
    QTest::newRow("address with a sign") << QStringList{u"--io-address"_qs, u"+378"_qs} << u"--io-address"_qs << false;
    // A parallel port's control register lies two above its base: FFFE + 2 is 10000 hex, past
    // FFFF, the last 16-bit port address.
    QTest::newRow("address without its control register")
        << QStringList{u"--io-address"_qs, u"FFFE"_qs} << u"--io-address"_qs << false;
    // The same COM number on both sides: --com 2 tests COM2 while --lpt 2 switches the loops
    // through it.
    QTest::newRow("test port is the loop port")
        << QStringList{u"--com"_qs, u"2"_qs, u"--switch"_qs, u"com"_qs, u"--lpt"_qs, u"2"_qs} << u"loop port"_qs
        << false;
    // The numbers differ, but badUsage() maps COM1 and COM2 to the same path, so the devices have
    // to be compared and not just the numbers.
    QTest::newRow("test port's device is the loop port's")
        << QStringList{u"--com"_qs, u"1"_qs, u"--switch"_qs, u"com"_qs, u"--lpt"_qs, u"2"_qs} << u"loop port"_qs
        << false;
    // The directory exists but holds no settings file, and the message must name it.
    QTest::newRow("settings directory without the settings")
        << QStringList{u"--settings-dir"_qs, u"%dir%sub"_qs} << u"%dir%sub"_qs << false;
    QTest::newRow("two reports in one file")
        << QStringList{u"--report"_qs, u"%dir%r.xml"_qs, u"--junit"_qs, u"%dir%r.xml"_qs} << u"--junit"_qs << false;
    // r-link.json is a link to r.json, and r.json does not exist yet. The clash is found only if
    // the link is resolved even though its target is missing.
    QTest::newRow("two reports in one file, one through a link")
        << QStringList{u"--report"_qs, u"%dir%r.json"_qs, u"--csv"_qs, u"%dir%r-link.json"_qs} << u"--csv"_qs << false;
    QTest::newRow("two reports on standard output")
        << QStringList{u"--report"_qs, u"-"_qs, u"--csv"_qs, u"-"_qs} << u"--csv"_qs << false;
    QTest::newRow("report is a directory") << QStringList{u"--report"_qs, u"%dir%sub"_qs} << u"directory"_qs << false;
    QTest::newRow("report in a missing directory")
        << QStringList{u"--junit"_qs, u"%dir%gone/j.xml"_qs} << u"%dir%gone"_qs << false;
    QTest::newRow("report is a FIFO") << QStringList{u"--csv"_qs, u"%dir%fifo"_qs} << u"FIFO"_qs << false;
    QTest::newRow("report is a link to a FIFO") << QStringList{u"--csv"_qs, u"%dir%out"_qs} << u"FIFO"_qs << false;
    // The only row with asUser set: it depends on the mode 0555 that badUsage() gives the
    // directory, a mode that root would simply override.
    QTest::newRow("report in a read-only directory")
        << QStringList{u"--report"_qs, u"%dir%sub/r.json"_qs} << u"%dir%sub"_qs << true;
}

void TestBatch::badUsage()
{
    QFETCH(QStringList, args);
    QFETCH(QString, named);
    QFETCH(bool, asUser);
    std::function<void()> inChild;
    // Root, or a user holding the override, could write into a directory of mode 0555 and the
    // expected refusal would never come. An ordinary user needs no preparation, and inChild stays
    // empty.
    if (asUser && (::geteuid() == 0 || hasCapability(CAP_DAC_OVERRIDE))) {
        if (!hasCapability(CAP_SETPCAP))
            QSKIP("root without CAP_SETPCAP: the permission override cannot be taken from the program");
        inChild = withoutPermissionOverride;
    }
    ProgramDir dir;
    // Both numbers lead to one path, which the row about the loop port's device relies on.
    dir.mapPorts({{1, dir.filePath(u"sub"_qs)}, {2, dir.filePath(u"sub"_qs)}});
    QVERIFY(QDir(dir.path()).mkdir(u"sub"_qs));
    QVERIFY(::mkfifo(dir.filePath(u"fifo"_qs).toLocal8Bit().constData(), 0644) == 0);
    QVERIFY(QFile::link(dir.filePath(u"fifo"_qs), dir.filePath(u"out"_qs)));
    // Made while r.json is still missing, so it dangles, as the row with the linked report needs.
    QVERIFY(QFile::link(dir.filePath(u"r.json"_qs), dir.filePath(u"r-link.json"_qs)));
    if (asUser)
        QVERIFY(::chmod(dir.filePath(u"sub"_qs).toLocal8Bit().constData(), 0555) == 0);
    // QFETCH gave this function its own copies, so the replacement does not change the table. The
    // rows write "%dir%sub" with no slash between, so path() has to end in one for them to name
    // something inside the directory.
    for (QString &arg : args)
        arg.replace(u"%dir%"_qs, dir.path());
    named.replace(u"%dir%"_qs, dir.path());

    // The row's arguments come last, so a row with its own --settings-dir gives that option a
    // second time, and the message is expected to name the second directory.
    const Ran r = runProgram(QStringList{u"--batch"_qs, u"--settings-dir"_qs, dir.path()} + args, inChild);
    QVERIFY2(r.exitCode == 64, qPrintable(QString::number(r.exitCode) + u": "_qs + r.errors));
    QVERIFY2(r.errors.startsWith(u"vodrik2: "_qs), qPrintable(r.errors));
    QVERIFY2(r.errors.contains(named), qPrintable(r.errors));
    // Refused, never replaced; nothing written on standard output.
    QVERIFY(QFileInfo(dir.filePath(u"out"_qs)).isSymLink());
    // The type is read back from the file system: a report written by replacing its target would
    // have left a regular file in the FIFO's place.
    struct stat st {};
    QVERIFY(::stat(dir.filePath(u"fifo"_qs).toLocal8Bit().constData(), &st) == 0 && S_ISFIFO(st.st_mode));
    QVERIFY(QFileInfo(dir.filePath(u"sub"_qs)).isDir());
    QVERIFY(r.out.isEmpty());
}

// Batch mode, the listing, the help and the version never start the window,
// in any spelling the parser takes: without a display the window would abort.
void TestBatch::ownOptionsNeverOpenTheWindow_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("shown"); // on standard output, or on standard error for usage errors
    QTest::newRow("--help-all") << QStringList{u"--help-all"_qs} << 0 << u"--max-error-rate"_qs;
    QTest::newRow("-help") << QStringList{u"-help"_qs} << 0 << u"--max-error-rate"_qs;
    // One help for everything the program takes: the history's options and
    // exit codes too, and the history's own help where it is asked for.
    QTest::newRow("--help, history") << QStringList{u"--help"_qs} << 0 << u"--history-import <DIR>"_qs;
    QTest::newRow("--help, 65") << QStringList{u"--help"_qs} << 0 << u"  65   --history-import"_qs;
    QTest::newRow("--help, 74") << QStringList{u"--help"_qs} << 0 << u"or a report not written"_qs;
    QTest::newRow("--history --help") << QStringList{u"--history"_qs, u"--help"_qs} << 0 << u"--by-loop"_qs;
    QTest::newRow("-version") << QStringList{u"-version"_qs} << 0 << u"vodrik2 "_qs;
    // Spelled with one dash throughout. Exit code 64 with --loops in the message shows that batch
    // mode was reached and had read its options; the number 9 is there only to end it at once.
    QTest::newRow("-batch") << QStringList{u"-batch"_qs, u"-loops"_qs, u"9"_qs} << 64 << u"--loops"_qs;
    // The option takes no value, and giving it one is a usage error, not a reason to fall through
    // to the window.
    QTest::newRow("--batch=") << QStringList{u"--batch=yes"_qs} << 64 << u"batch"_qs;
    QTest::newRow("-list-ports") << QStringList{u"-list-ports"_qs, u"-settings-dir"_qs, u"%dir%"_qs} << 0 << u"COM1"_qs;
}

void TestBatch::ownOptionsNeverOpenTheWindow()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, shown);
    ProgramDir dir;
    // The path does not exist, which does not keep COM1 out of the listing.
    dir.mapPorts({{1, dir.filePath(u"unplugged"_qs)}});
    for (QString &arg : args)
        arg.replace(u"%dir%"_qs, dir.path());
    // Without these variables a window cannot find a display. Should an option lead to the window
    // after all, the program aborts, and the exit code is -1 instead of the row's.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    const Ran r = runProgram(args, {}, env);
    QVERIFY2(r.exitCode == exitCode, qPrintable(QString::number(r.exitCode) + u": "_qs + r.errors));
    // Help, version and listing go to standard output, usage errors to standard error; the row's
    // text is looked for only in the stream that belongs to its exit code.
    const QString text = exitCode == 0 ? QString::fromLocal8Bit(r.out) : r.errors;
    QVERIFY2(text.contains(shown), qPrintable(text));
}

void TestBatch::errorRateAloneIsTheLimit_data()
{
    QTest::addColumn<QStringList>("limits");
    QTest::addColumn<int>("exitCode");
    // The unit drops a fifth of the echoed bytes on loop 1: well under
    // half the exchanges fail, and with this seed some do.
    QTest::newRow("rate alone") << QStringList{u"--max-error-rate"_qs, u"60"_qs} << 0;
    // The same errors as in the row above, but with a count limit of 0 beside the rate a single
    // one fails the run. The row above thus shows that no count limit applies unless it is given.
    QTest::newRow("rate and count") << QStringList{u"--max-error-rate"_qs, u"60"_qs, u"--max-errors"_qs, u"0"_qs} << 1;
    // One error in 40 exchanges is already 2.5 percent, above the limit of 1, while a limit of 60
    // percent leaves room for 24.
    QTest::newRow("rate exceeded") << QStringList{u"--max-error-rate"_qs, u"1"_qs} << 1;
}

void TestBatch::errorRateAloneIsTheLimit()
{
    QFETCH(QStringList, limits);
    QFETCH(int, exitCode);
    ProgramDir dir;
    // The fixed seed makes the simulator drop bytes in a repeatable way, so the rows differ by
    // their limits and not by luck.
    Sim sim(dir, {u"--loop-fault"_qs, u"1:drop=20"_qs, u"--seed"_qs, u"7"_qs});
    QVERIFY(sim.ready());
    const Batch b = runBatch(dir, QStringList{u"--com"_qs, u"1"_qs, u"--switch"_qs, u"com"_qs, u"--lpt"_qs, u"2"_qs,
                                              u"--loops"_qs, u"1"_qs, u"--exchanges"_qs, u"40"_qs, u"--mode"_qs,
                                              u"char"_qs, u"--quiet"_qs, u"--report"_qs, dir.filePath(u"r.json"_qs)} +
                                      limits);
    QVERIFY2(b.exitCode == exitCode, qPrintable(QString::number(b.exitCode) + u": "_qs + b.errors));
    const QJsonObject record = readJson(dir.filePath(u"r.json"_qs));
    // Stays -1 when the record has no row for loop 1. The check below then fails just as it does
    // for 0 errors, and without an error the limits would not be tested at all.
    qint64 errors = -1;
    for (const QJsonValue &row : record.value(u"loops"_qs).toArray())
        if (row.toObject().value(u"label"_qs).toString() == u"1"_qs)
            errors = row.toObject().value(u"errors"_qs).toInteger();
    QVERIFY2(errors > 0, qPrintable(QString::number(errors)));
    QCOMPARE(record.value(u"verdict"_qs).toObject().value(u"passed"_qs), QJsonValue(exitCode == 0));
}

// "-" is standard output; a report given through a link replaces the
// link's target and leaves the link.
void TestBatch::reportsGoToStandardOutputAndThroughLinks()
{
    ProgramDir dir;
    Sim sim(dir, {});
    QVERIFY(sim.ready());
    QVERIFY(QDir(dir.path()).mkdir(u"real"_qs));
    // The old content is there to be replaced: the two cases read from this file at the end can
    // only come from the new report.
    dir.writeFile(u"real/j.xml"_qs, "old");
    // A private report stays private when it is replaced.
    QVERIFY(::chmod(dir.filePath(u"real/j.xml"_qs).toLocal8Bit().constData(), 0600) == 0);
    QVERIFY(QFile::link(dir.filePath(u"real/j.xml"_qs), dir.filePath(u"j-link.xml"_qs)));
    QProcess p;
    // Were "-" taken for a file name, the file would appear in the working directory, where the
    // check further down looks for it.
    p.setWorkingDirectory(dir.path());
    p.setProgram(QStringLiteral(VODRIK2_PATH));
    p.setArguments({u"--batch"_qs, u"--settings-dir"_qs, dir.path(), u"--com"_qs, u"1"_qs, u"--switch"_qs, u"com"_qs,
                    u"--lpt"_qs, u"2"_qs, u"--loops"_qs, u"1-2"_qs, u"--exchanges"_qs, u"5"_qs, u"--quiet"_qs,
                    u"--report"_qs, u"-"_qs, u"--junit"_qs, dir.filePath(u"j-link.xml"_qs)});
    p.start();
    QVERIFY(p.waitForFinished(kRunMs));
    const QString errors = QString::fromLocal8Bit(p.readAllStandardError());
    QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, qPrintable(errors));

    // Standard output must hold the record and nothing else; a stray line before or after it is a
    // parse error here.
    QJsonParseError parseError{};
    const QJsonObject record = QJsonDocument::fromJson(p.readAllStandardOutput(), &parseError).object();
    QVERIFY2(parseError.error == QJsonParseError::NoError, qPrintable(parseError.errorString()));
    const QStringList invalid = schemaErrors(record);
    QVERIFY2(invalid.isEmpty(), qPrintable(invalid.join(u'\n')));
    QVERIFY(!QFile::exists(dir.filePath(u"-"_qs)));

    QVERIFY(QFileInfo(dir.filePath(u"j-link.xml"_qs)).isSymLink());
    // Read through the real path and not the link, and two cases for loops 1-2 show that the
    // target itself was rewritten.
    QCOMPARE(junitCases(dir.filePath(u"real/j.xml"_qs)).size(), 2);
    struct stat st {};
    QVERIFY(::stat(dir.filePath(u"real/j.xml"_qs).toLocal8Bit().constData(), &st) == 0);
    // The mask drops the file type bits from st_mode and keeps the permissions with the set-id and
    // sticky bits. A replacement made with default modes would show up here, for example as 0644.
    QCOMPARE(st.st_mode & 07777, mode_t(0600));
}

void TestBatch::reportThroughAnotherUsersLinkIsRefused_data()
{
    QTest::addColumn<bool>("dangling");
    QTest::newRow("link to a file of root's") << false;
    QTest::newRow("dangling link") << true;
}

// In a directory everyone may write (/tmp), another user's link under the
// report's name is never followed: root's run would otherwise replace a file
// of root's or create one wherever the link points.
void TestBatch::reportThroughAnotherUsersLinkIsRefused()
{
    QFETCH(bool, dangling);
    // Giving a link to another owner takes root.
    if (::geteuid() != 0)
        QSKIP("needs root to plant a link of another user's");
    ProgramDir dir;
    dir.mapPorts({{1, dir.filePath(u"sub"_qs)}, {2, dir.filePath(u"sub"_qs)}});
    QVERIFY(QDir(dir.path()).mkdir(u"sub"_qs));
    QVERIFY(QDir(dir.path()).mkdir(u"shared"_qs));
    const QByteArray shared = dir.filePath(u"shared"_qs).toLocal8Bit();
    // World-writable with the sticky bit, the mode of /tmp.
    QVERIFY(::chmod(shared.constData(), 01777) == 0);
    dir.writeFile(u"secret"_qs, "root only\n");
    const QByteArray secret = dir.filePath(u"secret"_qs).toLocal8Bit();
    QVERIFY(::chmod(secret.constData(), 0600) == 0);
    const QByteArray report = shared + "/r.json";
    // The two rows cover the two harms: following a link to an existing file would overwrite it,
    // and following a dangling one would create its target.
    const QByteArray planted = dangling ? dir.filePath(u"made-by-root"_qs).toLocal8Bit() : secret;
    QVERIFY(::symlink(planted.constData(), report.constData()) == 0);
    // lchown changes the link itself; chown would follow it and change the target. The id 4242
    // needs no account, it only has to differ from root's.
    QVERIFY(::lchown(report.constData(), 4242, 4242) == 0);

    const Ran r =
        runProgram({u"--batch"_qs, u"--settings-dir"_qs, dir.path(), u"--report"_qs, QString::fromLocal8Bit(report)});
    QVERIFY2(r.exitCode == 64, qPrintable(QString::number(r.exitCode) + u": "_qs + r.errors));
    QVERIFY2(r.errors.contains(u"link of another user's"_qs), qPrintable(r.errors));
    // Refusing with a message is not enough. The target must keep its content and mode, the
    // dangling target must not have been created, and the link must still be there.
    QCOMPARE(dir.readFile(u"secret"_qs), QByteArray("root only\n"));
    struct stat st {};
    QVERIFY(::stat(secret.constData(), &st) == 0 && (st.st_mode & 07777) == 0600);
    QVERIFY(!QFile::exists(dir.filePath(u"made-by-root"_qs)));
    QVERIFY(QFileInfo(QString::fromLocal8Bit(report)).isSymLink());
}

// Past a file size limit (ulimit -f) the report's write fails and is
// reported; the signal the limit sends never ends the program.
void TestBatch::fileSizeLimitIsAWriteError()
{
    ProgramDir dir;
    Sim sim(dir, {});
    QVERIFY(sim.ready());
    const Ran r = runProgram({u"--batch"_qs, u"--settings-dir"_qs, dir.path(), u"--com"_qs, u"1"_qs, u"--switch"_qs,
                              u"com"_qs, u"--lpt"_qs, u"2"_qs, u"--loops"_qs, u"1-2"_qs, u"--exchanges"_qs, u"5"_qs,
                              u"--quiet"_qs, u"--report"_qs, dir.filePath(u"r.json"_qs)},
                             [] {
                                 // 256 bytes, as both the soft and the hard limit, is less than a
                                 // report takes, so the write fails partway. The limit binds
                                 // regular files only; the messages still get through the pipe on
                                 // standard error.
                                 const rlimit limit{256, 256};
                                 ::setrlimit(RLIMIT_FSIZE, &limit);
                             });
    // By default SIGXFSZ, which the kernel sends on passing the limit, ends the process, and
    // runProgram() would report that as -1.
    QVERIFY2(r.exitCode != -1, qPrintable(u"ended by a signal: "_qs + r.errors));
    QVERIFY2(r.errors.contains(u"File too large"_qs), qPrintable(r.errors));
    // No part of a report may be left behind under its name.
    QVERIFY(!QFile::exists(dir.filePath(u"r.json"_qs)));
}

void TestBatch::endedRunWritesInterruptedReport_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<bool>("readerGoes"); // the signal comes from standard error's reader leaving
    // The expected exit code is 128 plus the signal: 143 for SIGTERM (15), 130 for SIGINT (2), 129
    // for SIGHUP (1).
    QTest::newRow("SIGTERM") << SIGTERM << false;
    QTest::newRow("SIGINT") << SIGINT << false;
    QTest::newRow("SIGHUP: the session closed") << SIGHUP << false;
    // The test does not send this one. The number only gives the expected code, 128 + 13 = 141;
    // the program meets the broken pipe by itself when it next writes.
    QTest::newRow("SIGPIPE: the reader gone") << SIGPIPE << true;
}

void TestBatch::endedRunWritesInterruptedReport()
{
    QFETCH(int, signalNumber);
    QFETCH(bool, readerGoes);
    ProgramDir dir;
    Sim sim(dir, {});
    QVERIFY(sim.ready());
    // The program's own temporary files (the settings copy) go here.
    QTemporaryDir temporary;
    // A directory of its own for this run makes the last check possible: whatever is still in it
    // at the end was left behind by the program.
    QVERIFY(temporary.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"TMPDIR"_qs, temporary.path());

    // Standard error into a pipe of this test's own, whose reading end it
    // can close.
    int errorPipe[2] = {-1, -1};
    // O_CLOEXEC matters for the reading end. If the child inherited it, the pipe would still have
    // a reader after this test closed its own, and the write would not fail.
    QVERIFY(::pipe2(errorPipe, O_CLOEXEC) == 0);
    // Closes what is still open on every way out, including a failed check, which returns early.
    // An end closed by hand is set to -1 so that it is not closed twice.
    auto closePipe = qScopeGuard([&errorPipe] {
        for (int fd : errorPipe)
            if (fd >= 0)
                ::close(fd);
    });
    QProcess p;
    p.setProcessEnvironment(env);
    const int writeEnd = errorPipe[1];
    // Puts the pipe over standard error in the child. The descriptor made by dup2 does not carry
    // O_CLOEXEC, so it stays open in the program while both original ends close at exec.
    p.setChildProcessModifier([writeEnd] { ::dup2(writeEnd, STDERR_FILENO); });
    QStringList args = healthyRun(dir);
    args << u"--seconds"_qs << u"2"_qs;
    // --exchanges and --seconds together are a usage error, so the first has to go. Its value is
    // removed before its name, because the name is what locates the value.
    args.removeAt(args.indexOf(u"--exchanges"_qs) + 1);
    args.removeAll(u"--exchanges"_qs);
    runBatch(dir, args, &p);
    QVERIFY(p.waitForStarted(kStartMs));
    ::close(errorPipe[1]);
    // The child has its own copy of the writing end by now. The -1 keeps the guard from closing
    // this number again.
    errorPipe[1] = -1;
    ::fcntl(errorPipe[0], F_SETFL, O_NONBLOCK);

    QByteArray err;
    // The reading end is non-blocking, so the loop takes what is there and stops at the -1 of an
    // empty pipe instead of hanging until the program writes again.
    const auto readErrors = [&] {
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(errorPipe[0], buffer, sizeof buffer)) > 0)
            err.append(buffer, n);
    };
    // Ended once the first loop is done and the second under way.
    QTRY_VERIFY_WITH_TIMEOUT((readErrors(), err.contains("loop 1 (1 of 8)")) || p.state() == QProcess::NotRunning,
                             kRunMs);
    // The wait above also ends when the program does. A run that is already over cannot be
    // interrupted, so this fails with its messages.
    QVERIFY2(p.state() == QProcess::Running, err.constData());
    if (readerGoes) {
        // The next progress line finds nobody reading.
        ::close(errorPipe[0]);
        errorPipe[0] = -1;
    } else if (p.processId() > 0) {
        // Never kill(0, ...): a child already gone has no id, and 0 would
        // signal this whole process group.
        ::kill(pid_t(p.processId()), signalNumber);
    }
    QVERIFY(p.waitForFinished(kRunMs));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    // When the reader is the one that left, the last lines were never received, and only the exit
    // code and the files can be checked.
    if (!readerGoes) {
        readErrors();
        // The summary is the last line.
        const QStringList lines = QString::fromLocal8Bit(err).trimmed().split(u'\n');
        QVERIFY2(lines.last().contains(u"INTERRUPTED"_qs), err.constData());
        QVERIFY2(lines.last().endsWith(u"exit %1"_qs.arg(128 + signalNumber)), err.constData());
    }
    // Compared as an ordinary exit code: the program ends by itself with 128 plus the number, as
    // the normal exit status above requires, and is not killed by the signal.
    QVERIFY2(p.exitCode() == 128 + signalNumber, err.constData());
    const QJsonObject record = readJson(dir.filePath(u"r.json"_qs));
    QCOMPARE(record.value(u"ending"_qs).toString(), u"interrupted"_qs);
    QVERIFY(schemaErrors(record).isEmpty());
    QCOMPARE(record.value(u"verdict"_qs).toObject().value(u"passed"_qs), QJsonValue(false));
    // Cut short, not failed by the unit.
    QCOMPARE(record.value(u"result"_qs).toString(), u"aborted"_qs);
    // All eight loops are in the file although the run was cut after the first, so the loops not
    // reached are listed too.
    QCOMPARE(junitCases(dir.filePath(u"j.xml"_qs)).size(), 8);
    // Hidden files are included in the listing, so a leftover starting with a dot is found as
    // well.
    QCOMPARE(QDir(temporary.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{});
}

void TestBatch::refusedDeviceNamesTheGroupToJoin_data()
{
    QTest::addColumn<QString>("refused"); // "test" or "loop"
    QTest::addColumn<bool>("byPath");
    QTest::newRow("test port by COM number") << u"test"_qs << false;
    QTest::newRow("test port by path") << u"test"_qs << true;
    QTest::newRow("loop port") << u"loop"_qs << false;
}

void TestBatch::refusedDeviceNamesTheGroupToJoin()
{
    QFETCH(QString, refused);
    QFETCH(bool, byPath);
    // Root passes every file mode; the program then runs without the override.
    std::function<void()> inChild;
    // The mode set below must really refuse the program, so the override is taken from it first;
    // where that cannot be done the test would prove nothing and is skipped.
    if (::geteuid() == 0 || hasCapability(CAP_DAC_OVERRIDE)) {
        if (!hasCapability(CAP_SETPCAP))
            QSKIP("root without CAP_SETPCAP: the permission override cannot be taken from the program, and "
                  "with it no file mode refuses a device");
        inChild = withoutPermissionOverride;
    }
    PtyPair testLine;
    PtyPair loopLine;
    QVERIFY(testLine.isValid() && loopLine.isValid());
    const QString device = refused == u"test"_qs ? testLine.slavePath() : loopLine.slavePath();
    const QByteArray node = device.toLocal8Bit();
    // Group members may read and write, its owner (this user) may not: only
    // joining the group would help.
    if (::geteuid() == 0) {
        const QString foreign = groupNotJoined();
        if (foreign.isEmpty())
            QSKIP("no group root is not in, to give the device to");
        // The owner id -1 leaves the owner as it is; only the group changes.
        QVERIFY(::chown(node.constData(), uid_t(-1), ::getgrnam(foreign.toLocal8Bit().constData())->gr_gid) == 0);
    }
    // The mode check takes the first class that fits, so for the owner the empty owner bits decide
    // and the group's rw is not looked at, even for an owner who is also in the group.
    QVERIFY(::chmod(node.constData(), 0060) == 0);
    // Read back from the device, so the expected name is right both for root, who has just changed
    // the group, and for an ordinary user, who keeps the one the system gave.
    const QString group = groupOf(device);
    QVERIFY(!group.isEmpty());

    ProgramDir dir;
    // Both ports are mapped in each row, but only one of them has the refusing mode; the message
    // must name that one.
    dir.mapPorts({{1, testLine.slavePath()}, {2, loopLine.slavePath()}});
    QStringList args{
        u"--batch"_qs,  u"--settings-dir"_qs,      dir.path(), u"--loops"_qs, u"1-2"_qs, u"--exchanges"_qs, u"5"_qs,
        u"--report"_qs, dir.filePath(u"r.json"_qs)};
    args << (byPath ? QStringList{u"--device"_qs, testLine.slavePath()} : QStringList{u"--com"_qs, u"1"_qs});
    // The loop port is opened only when it switches the loops, so the rows about the test port
    // leave it out with --switch none.
    args << (refused == u"loop"_qs ? QStringList{u"--switch"_qs, u"com"_qs, u"--lpt"_qs, u"2"_qs}
                                   : QStringList{u"--switch"_qs, u"none"_qs});
    const Ran r = runProgram(args, inChild);
    // 77 sets a device that refuses this user apart from one that is missing or in use, which
    // gives 69.
    QVERIFY2(r.exitCode == 77, qPrintable(QString::number(r.exitCode) + u": "_qs + r.errors));
    const QStringList lines = r.errors.trimmed().split(u'\n');
    // One line carries the device and the group to join; the refusal is not followed by a summary.
    QVERIFY2(lines.size() == 1, qPrintable(r.errors));
    QVERIFY2(lines.first().startsWith(u"vodrik2: "_qs), qPrintable(r.errors));
    QVERIFY2(lines.first().contains(device), qPrintable(r.errors));
    QVERIFY2(lines.first().contains(u"group '"_qs + group + u"'"_qs), qPrintable(group + u": "_qs + r.errors));
    // Refused before the run: nothing ran, so there is nothing to report.
    QVERIFY(!QFile::exists(dir.filePath(u"r.json"_qs)));
}

// The engine's word on a test port that would not open, whatever the check
// before it let through: refused is 77, anything else 69.
void TestBatch::openFailureSetsTheExitCode_data()
{
    QTest::addColumn<int>("kind"); // OpenFailureKind
    QTest::addColumn<int>("exitCode");
    QTest::newRow("refused") << int(OpenFailureKind::Refused) << 77;
    QTest::newRow("missing") << int(OpenFailureKind::Missing) << 69;
    QTest::newRow("in use") << int(OpenFailureKind::InUse) << 69;
    QTest::newRow("anything else") << int(OpenFailureKind::Other) << 69;
}

void TestBatch::openFailureSetsTheExitCode()
{
    QFETCH(int, kind);
    QFETCH(int, exitCode);
    QTemporaryDir dir;
    BatchSetup setup;
    BatchView view(setup);
    BatchOperatorUi ui;
    // The engine, recorder and run are built in this process on empty settings, and no device is
    // opened: the signal emitted below takes the place of the failure. Locals are destroyed in
    // reverse order, so the run goes before the objects it was given.
    RunEngine engine(setup, view, ui, dir.path() + u'/');
    RunRecorder recorder(engine, setup, ui, dir.filePath(u"runs"_qs));
    ProgressLine progress(true, false);
    const BatchOptions options;
    BatchRun run(options, engine, setup, recorder, progress);
    QSignalSpy finished(&run, &BatchRun::finished);
    Q_EMIT engine.testPortOpenFailed({OpenFailureKind(kind), u"1"_qs, u"/dev/null"_qs, u"refused by the driver"_qs});
    // wait() counts only a signal that arrives after it is called. The run therefore has to finish
    // later, from the event loop, and not inside the emit above.
    QVERIFY(finished.wait(5000));
    QCOMPARE(finished.first().first().toInt(), exitCode);
}

void TestBatch::lostTestDeviceEndsWithIoError_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<qint64>("someBytes"); // what the peer takes before the cable goes
    QTest::addColumn<bool>("byPath"); // --device PATH instead of --com 1
    QTest::newRow("single characters") << u"char"_qs << qint64(30) << false;
    // Strings go out in blocks of 100 bytes, so 300 bytes mean that earlier blocks have been
    // through a full exchange; 30 does the same for single characters.
    QTest::newRow("strings") << u"string"_qs << qint64(300) << false;
    QTest::newRow("device given by its path") << u"char"_qs << qint64(30) << true;
}

void TestBatch::lostTestDeviceEndsWithIoError()
{
    QFETCH(QString, mode);
    QFETCH(qint64, someBytes);
    QFETCH(bool, byPath);
    PtyPair line;
    QVERIFY(line.isValid());
    EchoPeer peer(line.masterFd());
    ProgramDir dir;
    dir.mapPorts({{1, line.slavePath()}});
    const QStringList port = byPath ? QStringList{u"--device"_qs, line.slavePath()} : QStringList{u"--com"_qs, u"1"_qs};
    QProcess p;
    // Far longer than the test waits: only the lost device ends this run.
    runBatch(dir,
             port + QStringList{u"--switch"_qs, u"none"_qs, u"--loops"_qs, u"3"_qs, u"--seconds"_qs, u"3600"_qs,
                                u"--mode"_qs, mode, u"--report"_qs, dir.filePath(u"r.json"_qs), u"--junit"_qs,
                                dir.filePath(u"j.xml"_qs)},
             &p);
    QVERIFY(p.waitForStarted(kStartMs));
    // Waits until exchanges have gone through, as the checks at the end need passes from before
    // the loss. It also ends if the program does, which the next line turns into a failure with
    // its messages.
    QTRY_VERIFY_WITH_TIMEOUT(peer.receivedCount() >= someBytes || p.state() == QProcess::NotRunning, kRunMs);
    QVERIFY2(p.state() == QProcess::Running, p.readAllStandardError().constData());

    pullCable(line, peer);
    QVERIFY(p.waitForFinished(kRunMs));
    const QString errors = QString::fromLocal8Bit(p.readAllStandardError());
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QVERIFY2(p.exitCode() == 74, qPrintable(QString::number(p.exitCode()) + u": "_qs + errors));
    const QStringList lines = errors.trimmed().split(u'\n');
    // The port is named as the command line named it.
    const QString named = byPath ? u"vodrik2: error: Test port %1: "_qs.arg(line.slavePath())
                                 : u"vodrik2: error: Test port COM1 (%1): "_qs.arg(line.slavePath());
    // Exactly one line names the lost port: the loss is reported once and not again for each
    // exchange that fails after it.
    QVERIFY2(lines.filter(named).size() == 1, qPrintable(errors));
    // The summary stays the last line, and the exit code it prints is the real one.
    QVERIFY2(lines.last().contains(u"ABORTED"_qs) && lines.last().endsWith(u"exit 74"_qs), qPrintable(errors));

    const QJsonObject record = readJson(dir.filePath(u"r.json"_qs));
    QVERIFY(!record.isEmpty());
    QCOMPARE(record.value(u"ending"_qs).toString(), u"port lost"_qs);
    const QStringList invalid = schemaErrors(record);
    QVERIFY2(invalid.isEmpty(), qPrintable(invalid.join(u'\n')));
    QCOMPARE(record.value(u"verdict"_qs).toObject().value(u"passed"_qs), QJsonValue(false));
    // The bench's error, not the unit's failure.
    QCOMPARE(record.value(u"result"_qs).toString(), u"error"_qs);
    // The exchanges before the loss are in the record, under the loop run.
    qint64 passes = 0;
    for (const QJsonValue &row : record.value(u"loops"_qs).toArray())
        if (row.toObject().value(u"label"_qs).toString() == u"3 not switched"_qs)
            passes = row.toObject().value(u"passes"_qs).toInteger();
    QVERIFY(passes > 0);
    // The loop cut short is in the JUnit file too, as the bench's error, not
    // as a failure of the unit: it never made its planned exchanges.
    const QMap<QString, QString> cases = junitCases(dir.filePath(u"j.xml"_qs));
    // Checked before the value is read, since a missing case would come back as an empty string.
    QVERIFY(cases.contains(u"loop 3 not switched"_qs));
    QVERIFY2(cases.value(u"loop 3 not switched"_qs).startsWith(u"error: cut short: port lost"_qs),
             qPrintable(cases.value(u"loop 3 not switched"_qs)));
}

void TestBatch::listPortsShowsComNumbersAndBusy_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("json");
    QTest::newRow("lines") << QStringList{u"--list-ports"_qs} << false;
    QTest::newRow("lines, batch mode") << QStringList{u"--batch"_qs, u"--list-ports"_qs} << false;
    QTest::newRow("JSON") << QStringList{u"--list-ports"_qs, u"--json"_qs} << true;
    QTest::newRow("JSON, batch mode") << QStringList{u"--batch"_qs, u"--list-ports"_qs, u"--json"_qs} << true;
}

void TestBatch::listPortsShowsComNumbersAndBusy()
{
    QFETCH(QStringList, args);
    QFETCH(bool, json);
    LonePty freeLine, busyLine;
    QVERIFY(!freeLine.slavePath().isEmpty() && !busyLine.slavePath().isEmpty());
    // Held open exclusively, as a terminal program would hold it.
    const int held = ::open(busyLine.slavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    QVERIFY(held >= 0);
    // A failed check returns from the function at once, so the close is left to a guard.
    const auto release = qScopeGuard([held] { ::close(held); });
    // TIOCEXCL makes further opens fail with EBUSY, except for a process with CAP_SYS_ADMIN.
    QVERIFY(::ioctl(held, TIOCEXCL) == 0);
    ProgramDir dir;
    const QString unplugged = dir.filePath(u"unplugged"_qs);
    // COM5 and COM7 share the busy device to show that one device with two numbers is listed once,
    // with both. COM9 has a path with nothing behind it and must still be listed, as missing.
    dir.mapPorts({{3, freeLine.slavePath()}, {5, busyLine.slavePath()}, {7, busyLine.slavePath()}, {9, unplugged}});

    // No display is needed, with or without --batch.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    const Ran r = runProgram(args + QStringList{u"--settings-dir"_qs, dir.path()}, {}, env);
    QVERIFY2(r.exitCode == 0, qPrintable(r.errors));

    // Device -> "COM numbers | state", from whichever form was asked for.
    QMap<QString, QStringList> listed;
    if (json) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(r.out, &error);
        QVERIFY2(error.error == QJsonParseError::NoError && doc.isArray(), r.out.constData());
        for (const QJsonValue &v : doc.array()) {
            const QJsonObject o = v.toObject();
            QStringList com;
            for (const QJsonValue &n : o.value(u"comNumbers"_qs).toArray())
                com.append(u"COM"_qs + QString::number(n.toInt()));
            const QString state = o.value(u"state"_qs).toString();
            // The flag repeats what the state says, and the two must agree on each entry.
            QCOMPARE(o.value(u"busy"_qs).toBool(), state == u"busy"_qs);
            // Appended and not assigned: a device listed twice would leave two items and fail the
            // comparison with a single one below.
            listed[o.value(u"device"_qs).toString()].append(com.join(u", "_qs) + u" | "_qs + state);
        }
    } else {
        for (const QString &line : QString::fromLocal8Bit(r.out).split(u'\n', Qt::SkipEmptyParts)) {
            // Fields are parted by two spaces, while "COM5, COM7" has only one after its comma and
            // so stays whole. The order is device, COM numbers, state.
            const QStringList fields = line.split(u"  "_qs);
            QVERIFY2(fields.size() >= 3, qPrintable(line));
            listed[fields.at(0)].append(fields.at(1) + u" | "_qs + fields.at(2));
        }
    }
    QCOMPARE(listed.value(freeLine.slavePath()), QStringList{u"COM3 | free"_qs});
    QCOMPARE(listed.value(busyLine.slavePath()), QStringList{u"COM5, COM7 | busy"_qs});
    QCOMPARE(listed.value(unplugged), QStringList{u"COM9 | missing"_qs});
}

// Gives the tests a core application without a window system: enough for the event loop that the
// echo peer and the signal spy need, and no display is required.
QTEST_GUILESS_MAIN(TestBatch)
#include "tst_batch.moc"
