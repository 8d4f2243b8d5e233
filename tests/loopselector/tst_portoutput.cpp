// The port output on its own: which device takes each write (a ppdev parallel
// port found by its base address, the I/O-port device otherwise, the IOPorts
// key before both), the order of the ppdev calls, and every error text. ppdev
// cannot run here, so its calls go to a recorder, under temporary /proc and
// /dev roots.

#include "ports/boundedcall.h"
#include "ports/deviceadvice.h"
#include "ports/ioportdevice.h"
#include "ports/kernelparallelports.h"
#include "ports/systemportoutput.h"
#include "ports/systemppdevcalls.h"
#include "support/programdir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <unistd.h>
#include <functional>
#include <memory>
#include <sys/ioctl.h>
// after sys/ioctl.h, which defines the request macros it uses
#include <linux/ppdev.h>

using namespace Qt::StringLiterals;

namespace {

// What the recorder saw and what it is told to refuse; it outlives the
// recorder, so the calls of the output's destruction can be read.
struct PpdevLog {
    QStringList calls;
    QHash<QString, int> openErrors; // by device name, every time
    QHash<QString, int> failing; // by request name, once
    QSet<int> openFds;
    std::function<void()> duringClaim; // runs inside the claim, as another process would
};

// Records each call as "<device name>: <call>", the value of a register write
// read through the argument as the kernel reads it (one byte; an int for the
// data direction). Calls can be made to fail with an error number.
class RecordingPpdevCalls : public PpdevCalls {
public:
    explicit RecordingPpdevCalls(std::shared_ptr<PpdevLog> log) : m_log(std::move(log)) {}

    int openDevice(const QString &path) override
    {
        const QString name = QFileInfo(path).fileName();
        m_log->calls << name + u": open"_s;
        if (const int error = m_log->openErrors.value(name))
            return -error;
        const int fd = m_nextFd++;
        m_names.insert(fd, name);
        m_log->openFds.insert(fd);
        return fd;
    }
    int ioctl(int fd, unsigned long request, void *argument) override
    {
        QString call;
        switch (request) {
        case PPCLAIM:
            call = u"PPCLAIM"_s;
            break;
        case PPRELEASE:
            call = u"PPRELEASE"_s;
            break;
        case PPDATADIR:
            call = u"PPDATADIR %1"_s.arg(*static_cast<const int *>(argument));
            break;
        case PPWCONTROL:
            call = u"PPWCONTROL %1"_s.arg(*static_cast<const unsigned char *>(argument));
            break;
        case PPWDATA:
            call = u"PPWDATA %1"_s.arg(*static_cast<const unsigned char *>(argument));
            break;
        default:
            call = u"ioctl %1"_s.arg(request, 0, 16);
        }
        if (!m_log->openFds.contains(fd))
            call += u" on a closed descriptor"_s;
        m_log->calls << m_names.value(fd) + u": "_s + call;
        return m_log->failing.take(call.section(u' ', 0, 0));
    }
    int claim(int fd) override
    {
        if (m_log->duringClaim)
            m_log->duringClaim();
        return ioctl(fd, PPCLAIM, nullptr);
    }
    void closeDevice(int fd) override
    {
        m_log->calls << m_names.value(fd) +
                            (m_log->openFds.remove(fd) ? u": close"_s : u": close of a closed descriptor"_s);
    }

private:
    std::shared_ptr<PpdevLog> m_log;
    QHash<int, QString> m_names;
    int m_nextFd = 100;
};

// A machine for the port output: /proc with the kernel's parallel ports,
// /dev with a file standing in for the I/O-port device, a program directory.
struct Machine {
    QTemporaryDir root;
    ProgramDir dir;
    std::shared_ptr<PpdevLog> calls = std::make_shared<PpdevLog>();
    std::unique_ptr<SystemPortOutput> output;

    Machine()
    {
        QDir(root.path()).mkpath(u"dev"_s);
        QFile port(devFile(u"port"_s));
        if (port.open(QIODevice::WriteOnly))
            port.write(IoPortDevice::newStandIn());
        QDir(root.path()).mkpath(u"lock"_s);
        output = anotherOutput(calls);
    }
    // A second output on the same machine, as a second copy of the tool has.
    std::unique_ptr<SystemPortOutput> anotherOutput(std::shared_ptr<PpdevLog> log) const
    {
        return std::make_unique<SystemPortOutput>(ComPortMap(dir.path()), procRoot(), root.path() + u"/dev"_s,
                                                  std::make_unique<RecordingPpdevCalls>(std::move(log)), lockDir());
    }
    QString lockDir() const { return root.path() + u"/lock"_s; }
    QString procRoot() const { return root.path() + u"/proc"_s; }
    // What the kernel shows as the holder of parport<n> ("none" when free).
    void setHolder(int n, const QByteArray &holder) const
    {
        const QString path = procRoot() + u"/sys/dev/parport/parport%1/devices"_s.arg(n);
        QDir().mkpath(path);
        QFile file(path + u"/active"_s);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(holder + '\n');
    }
    QString devFile(const QString &name) const { return root.path() + u"/dev/"_s + name; }
    // parport<n> with this text in its base-addr.
    void addParport(int n, const QByteArray &baseAddr) const
    {
        const QString path = procRoot() + u"/sys/dev/parport/parport%1"_s.arg(n);
        QDir().mkpath(path);
        QFile file(path + u"/base-addr"_s);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(baseAddr);
    }
    void addParportDirectory() const { QDir().mkpath(procRoot() + u"/sys/dev/parport/default"_s); }
    QByteArray ioPorts(const QString &name = u"port"_s) const
    {
        QFile file(devFile(name));
        return file.open(QIODevice::ReadOnly) ? file.read(IoPortDevice::kStandInPorts) : QByteArray();
    }
    // The three writes of a loop switch.
    void select(int base, int loop) const
    {
        output->Out32(base + 2, 0);
        output->Out32(base, loop - 1);
        output->Out32(base + 2, 1);
    }
    QString errorOf(const std::function<void()> &call) const
    {
        try {
            call();
        } catch (const EDeviceError &e) {
            return e.message();
        }
        return {};
    }
};

QStringList switchCalls(const QString &port, int loop)
{
    return {port + u": PPWCONTROL 0"_s, port + u": PPWDATA %1"_s.arg(loop - 1), port + u": PPWCONTROL 1"_s};
}

QStringList opening(const QString &port)
{
    return {port + u": open"_s, port + u": PPCLAIM"_s, port + u": PPDATADIR 0"_s};
}

} // namespace

class TestPortOutput : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The port is opened and claimed once, its data lines set to output, and
    // kept claimed across switches until the output goes.
    void claimOnceThenWriteInOrder()
    {
        Machine m;
        m.addParport(0, "888\t1912\n");
        m.select(888, 3);
        QCOMPARE(m.calls->calls, opening(u"parport0"_s) + switchCalls(u"parport0"_s, 3));
        m.calls->calls.clear();
        m.select(888, 8);
        QCOMPARE(m.calls->calls, switchCalls(u"parport0"_s, 8));
        QCOMPARE(m.ioPorts(), QByteArray(65536, '\0'));
        m.calls->calls.clear();
        m.output.reset();
        QCOMPARE(m.calls->calls, (QStringList{u"parport0: PPRELEASE"_s, u"parport0: close"_s}));
        QVERIFY(m.calls->openFds.isEmpty());
    }

    void baseAddressMatching_data()
    {
        QTest::addColumn<QList<QByteArray>>("baseAddrs"); // base-addr of parport0, 1, ...; null: no such port
        QTest::addColumn<int>("base");
        QTest::addColumn<QString>("port"); // the ppdev port written; empty: the I/O-port device
        QTest::newRow("one port") << QList<QByteArray>{"888\t1912\n"} << 888 << u"parport0"_s;
        QTest::newRow("second of several")
            << QList<QByteArray>{"888\t1912\n", "632\t1656\n", "12352\t13376\n"} << 632 << u"parport1"_s;
        QTest::newRow("a PCI card's address")
            << QList<QByteArray>{"888\t1912\n", "12352\t13376\n"} << 0x3040 << u"parport1"_s;
        QTest::newRow("only a base, no high address") << QList<QByteArray>{"632"} << 632 << u"parport0"_s;
        QTest::newRow("numbers are decimal, not hex") << QList<QByteArray>{"378\n"} << 0x378 << QString();
        QTest::newRow("none at the address") << QList<QByteArray>{"888\t1912\n"} << 632 << QString();
        QTest::newRow("malformed base-addr is skipped")
            << QList<QByteArray>{"x888\n", "632\t1656\n"} << 888 << QString();
        QTest::newRow("empty base-addr is skipped") << QList<QByteArray>{"", "888\n"} << 888 << u"parport1"_s;
        QTest::newRow("negative base-addr is skipped") << QList<QByteArray>{"-888\n"} << 888 << QString();
        QTest::newRow("missing base-addr is skipped")
            << QList<QByteArray>{QByteArray(), "632\n"} << 632 << u"parport1"_s;
        QTest::newRow("no port at all, directory there") << QList<QByteArray>{} << 888 << QString();
    }
    void baseAddressMatching()
    {
        QFETCH(QList<QByteArray>, baseAddrs);
        QFETCH(int, base);
        QFETCH(QString, port);
        Machine m;
        m.addParportDirectory();
        for (int n = 0; n < baseAddrs.size(); ++n) {
            if (baseAddrs.at(n).isNull())
                QDir().mkpath(m.procRoot() + u"/sys/dev/parport/parport%1"_s.arg(n));
            else
                m.addParport(n, baseAddrs.at(n));
        }
        m.select(base, 5);
        QByteArray expected(65536, '\0');
        if (port.isEmpty()) {
            QCOMPARE(m.calls->calls, QStringList{});
            expected[base] = 4;
            expected[base + 2] = 1;
        } else {
            QCOMPARE(m.calls->calls, opening(port) + switchCalls(port, 5));
        }
        QCOMPARE(m.ioPorts(), expected);
    }

    // An address next to a port's registers, but none of the two written,
    // goes to the I/O-port device; each address on its own decides.
    void eachAddressDecidesOnItsOwn()
    {
        Machine m;
        m.addParport(0, "888\n");
        m.output->Out32(889, 7); // the status register: not written through ppdev
        m.output->Out32(890, 1);
        QCOMPARE(m.calls->calls, opening(u"parport0"_s) + QStringList{u"parport0: PPWCONTROL 1"_s});
        QCOMPARE(quint8(m.ioPorts().at(889)), quint8(7));
        QCOMPARE(quint8(m.ioPorts().at(890)), quint8(0));
    }

    void ioPortsKeyTakesEveryWrite()
    {
        Machine m;
        m.addParport(0, "888\n");
        const QString standIn = m.dir.filePath(u"io.bin"_s);
        m.dir.writeIoPortStandIn(u"io.bin"_s);
        m.dir.mapPorts({}, standIn);
        m.select(888, 3);
        QCOMPARE(m.calls->calls, QStringList{});
        const QByteArray io = m.dir.readFile(u"io.bin"_s);
        QCOMPARE(int(io.at(888)), 2);
        QCOMPARE(int(io.at(890)), 1);
        QCOMPARE(m.ioPorts(), QByteArray(65536, '\0'));
    }

    void ppdevErrors_data()
    {
        QTest::addColumn<int>("openError");
        QTest::addColumn<QString>("failingCall");
        QTest::addColumn<int>("callError");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("calls");
        const QString prefix = u"Cannot write I/O port 890 (37Ah) on %1: "_s;
        const QStringList claimed = opening(u"parport0"_s);
        QTest::newRow("permission denied")
            << EACCES << QString() << 0
            << prefix + u"Permission denied (join group lp: sudo usermod -aG lp $USER, then log in again)"_s
            << QStringList{u"parport0: open"_s};
        QTest::newRow("operation not permitted")
            << EPERM << QString() << 0
            << prefix + u"Operation not permitted (join group lp: sudo usermod -aG lp $USER, then log in again)"_s
            << QStringList{u"parport0: open"_s};
        QTest::newRow("no device node: ppdev not loaded")
            << ENOENT << QString() << 0
            << prefix + u"No such file or directory (load the ppdev driver: sudo modprobe ppdev)"_s
            << QStringList{u"parport0: open"_s};
        QTest::newRow("no such device") << ENXIO << QString() << 0 << prefix + u"No such device or address"_s
                                        << QStringList{u"parport0: open"_s};
        QTest::newRow("claim refused") << 0 << u"PPCLAIM"_s << ENXIO
                                       << prefix + u"cannot claim the port: No such device or address"_s
                                       << QStringList{u"parport0: open"_s, u"parport0: PPCLAIM"_s,
                                                      u"parport0: close"_s};
        QTest::newRow("data direction refused")
            << 0 << u"PPDATADIR"_s << EINVAL << prefix + u"cannot set the data lines to output: Invalid argument"_s
            << claimed + QStringList{u"parport0: PPRELEASE"_s, u"parport0: close"_s};
        QTest::newRow("control write refused")
            << 0 << u"PPWCONTROL"_s << EIO << prefix + u"Input/output error"_s
            << claimed + QStringList{u"parport0: PPWCONTROL 0"_s, u"parport0: PPRELEASE"_s, u"parport0: close"_s};
    }
    void ppdevErrors()
    {
        QFETCH(int, openError);
        QFETCH(QString, failingCall);
        QFETCH(int, callError);
        QFETCH(QString, message);
        QFETCH(QStringList, calls);
        Machine m;
        m.addParport(0, "888\t1912\n");
        if (openError)
            m.calls->openErrors.insert(u"parport0"_s, openError);
        if (callError)
            m.calls->failing.insert(failingCall, callError);
        QCOMPARE(m.errorOf([&] { m.output->Out32(890, 0); }), message.arg(m.devFile(u"parport0"_s)));
        QCOMPARE(m.calls->calls, calls);
        QVERIFY(m.calls->openFds.isEmpty());
        QCOMPARE(m.ioPorts(), QByteArray(65536, '\0'));

        // Nothing broken is kept: the next switch opens and claims afresh.
        m.calls->openErrors.clear();
        m.calls->calls.clear();
        m.select(888, 2);
        QCOMPARE(m.calls->calls, opening(u"parport0"_s) + switchCalls(u"parport0"_s, 2));
    }

    // A data write refused after the control write went through: the port is
    // given up, and the next write claims it anew.
    void dataWriteRefusedDropsThePort()
    {
        Machine m;
        m.addParport(1, "632\n");
        m.calls->failing.insert(u"PPWDATA"_s, EIO);
        m.output->Out32(634, 0);
        QCOMPARE(m.errorOf([&] { m.output->Out32(632, 4); }),
                 u"Cannot write I/O port 632 (278h) on %1: Input/output error"_s.arg(m.devFile(u"parport1"_s)));
        QCOMPARE(m.calls->calls.mid(3), (QStringList{u"parport1: PPWCONTROL 0"_s, u"parport1: PPWDATA 4"_s,
                                                     u"parport1: PPRELEASE"_s, u"parport1: close"_s}));
        m.calls->calls.clear();
        m.output->Out32(632, 4);
        QCOMPARE(m.calls->calls, opening(u"parport1"_s) + QStringList{u"parport1: PPWDATA 4"_s});
    }

    void fallbackErrors_data()
    {
        QTest::addColumn<bool>("parportDirectory");
        QTest::addColumn<QString>("why");
        QTest::newRow("a parallel port elsewhere")
            << true << u"no parallel port known to the kernel has a register there"_s;
        QTest::newRow("no parport driver")
            << false << u"the kernel knows no parallel port (no <proc>/sys/dev/parport: is parport_pc loaded?)"_s;
    }
    void fallbackErrors()
    {
        QFETCH(bool, parportDirectory);
        QFETCH(QString, why);
        Machine m;
        if (parportDirectory)
            m.addParport(0, "632\n");
        QVERIFY(QFile::remove(m.devFile(u"port"_s)));
        QCOMPARE(m.errorOf([&] { m.output->Out32(890, 0); }),
                 u"Cannot write I/O port 890 (37Ah) on %1: No such file or directory; "_s.arg(m.devFile(u"port"_s)) +
                     QString(why).replace(u"<proc>"_s, m.procRoot()));
        QCOMPARE(m.calls->calls, QStringList{});
    }

    void advice_data()
    {
        QTest::addColumn<QString>("advice");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ppdev, permission")
            << parportAdvice(EACCES) << u" (join group lp: sudo usermod -aG lp $USER, then log in again)"_s;
        QTest::newRow("ppdev, no node") << parportAdvice(ENOENT) << u" (load the ppdev driver: sudo modprobe ppdev)"_s;
        QTest::newRow("ppdev, busy") << parportAdvice(EBUSY) << QString();
        QTest::newRow("I/O-port device, no capability")
            << ioPortAdvice(u"/dev/port"_s, EPERM)
            << u" (raw I/O-port access needs CAP_SYS_RAWIO: sudo setcap cap_sys_rawio+ep %1; a kernel in lockdown"
               " refuses it to everyone; a parallel port the kernel knows needs only group lp)"_s.arg(
                   QCoreApplication::applicationFilePath());
    }
    void advice()
    {
        QFETCH(QString, advice);
        QFETCH(QString, expected);
        QCOMPARE(advice, expected);
    }

    void addressRange_data()
    {
        QTest::addColumn<int>("address");
        QTest::addColumn<QString>("error");
        QTest::newRow("0") << 0 << QString();
        QTest::newRow("FFFFh") << 0xFFFF << QString();
        QTest::newRow("10000h") << 0x10000 << u"I/O port address 65536 (10000h) is outside 0 to FFFFh"_s;
        QTest::newRow("-1") << -1 << u"I/O port address -1 (FFFFFFFFh) is outside 0 to FFFFh"_s;
    }
    void addressRange()
    {
        QFETCH(int, address);
        QFETCH(QString, error);
        QString raised;
        try {
            checkIoPortAddress(address);
        } catch (const EDeviceError &e) {
            raised = e.message();
        }
        QCOMPARE(raised, error);
    }

    // The real calls on what this machine has: no parallel port, so only
    // their error paths can be seen.
    void systemCallsReportTheSystemsErrors()
    {
        SystemPpdevCalls calls;
        QTemporaryDir dir;
        QCOMPARE(calls.openDevice(dir.filePath(u"parport0"_s)), -ENOENT);
        QFile plain(dir.filePath(u"plain"_s));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        const int fd = calls.openDevice(plain.fileName());
        QVERIFY(fd >= 0);
        QCOMPARE(calls.ioctl(fd, PPCLAIM, nullptr), ENOTTY);
        QCOMPARE(calls.claim(fd), ENOTTY);
        calls.closeDevice(fd);
    }

    // A port another driver or program holds is refused before any call that
    // could wait for it; once free it is claimed as usual.
    void portHeldElsewhere_data()
    {
        QTest::addColumn<QByteArray>("holder");
        QTest::addColumn<QString>("reason");
        QTest::newRow("another ppdev program")
            << QByteArray("ppdev0")
            << u"parport0 is held by ppdev0, another program using /dev/parport0 (fuser -v /dev/parport0 names it)"_s;
        QTest::newRow("the printer driver")
            << QByteArray("lp0") << u"parport0 is held by the driver lp0 (stop what prints or talks through it)"_s;
    }
    void portHeldElsewhere()
    {
        QFETCH(QByteArray, holder);
        QFETCH(QString, reason);
        Machine m;
        m.addParport(0, "888\t1912\n");
        m.setHolder(0, holder);
        QCOMPARE(m.errorOf([&] { m.output->Out32(890, 0); }),
                 u"Cannot write I/O port 890 (37Ah) on %1: "_s.arg(m.devFile(u"parport0"_s)) + reason);
        QCOMPARE(m.calls->calls, QStringList{});
        m.setHolder(0, "none");
        m.select(888, 2);
        QCOMPARE(m.calls->calls, opening(u"parport0"_s) + switchCalls(u"parport0"_s, 2));
    }

    // Two copies of the tool refuse each other's port with a message and
    // never both wait in the kernel; the port is free again when the first
    // copy lets it go.
    void secondCopyIsRefused()
    {
        Machine m;
        m.addParport(0, "888\t1912\n");
        m.select(888, 1);
        auto secondLog = std::make_shared<PpdevLog>();
        std::unique_ptr<SystemPortOutput> second = m.anotherOutput(secondLog);
        QCOMPARE(m.errorOf([&] { second->Out32(890, 0); }),
                 u"Cannot write I/O port 890 (37Ah) on %1: parport0 is in use by another copy of vodrik2 (process %2)"_s
                     .arg(m.devFile(u"parport0"_s))
                     .arg(::getpid()));
        QCOMPARE(secondLog->calls, QStringList{});
        // Another port stays free for the second copy.
        m.addParport(1, "632\n");
        second->Out32(634, 0);
        QCOMPARE(secondLog->calls, opening(u"parport1"_s) + QStringList{u"parport1: PPWCONTROL 0"_s});
        m.output.reset();
        secondLog->calls.clear();
        second->Out32(890, 0);
        second->Out32(888, 3);
        second->Out32(890, 1);
        QCOMPARE(secondLog->calls, opening(u"parport0"_s) + switchCalls(u"parport0"_s, 4));
    }

    // A claim that the bound cut short: the descriptor is closed (the kernel
    // would otherwise keep it waiting for the port), the reason names who
    // took the port meanwhile, and the lock is let go for the next try.
    void claimCutShort_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<QByteArray>("holderMeanwhile");
        QTest::addColumn<QString>("reason");
        const QString held = u"cannot claim the port: another driver or program held it"_s;
        QTest::newRow("interrupted, holder known")
            << EINTR << QByteArray("ppdev0")
            << held + u"; parport0 is held by ppdev0, another program using /dev/parport0 (fuser -v /dev/parport0"
                      " names it)"_s;
        QTest::newRow("interrupted, holder gone") << EINTR << QByteArray("none") << held;
        QTest::newRow("still asleep after the bound") << ETIMEDOUT << QByteArray("lp0")
                                                      << held + u"; parport0 is held by the driver lp0 (stop what"
                                                                " prints or talks through it)"_s;
    }
    void claimCutShort()
    {
        QFETCH(int, error);
        QFETCH(QByteArray, holderMeanwhile);
        QFETCH(QString, reason);
        Machine m;
        m.addParport(0, "888\t1912\n");
        m.setHolder(0, "none");
        m.calls->failing.insert(u"PPCLAIM"_s, error);
        m.calls->duringClaim = [&] { m.setHolder(0, holderMeanwhile); };
        QCOMPARE(m.errorOf([&] { m.output->Out32(890, 0); }),
                 u"Cannot write I/O port 890 (37Ah) on %1: "_s.arg(m.devFile(u"parport0"_s)) + reason);
        QCOMPARE(m.calls->calls, (QStringList{u"parport0: open"_s, u"parport0: PPCLAIM"_s, u"parport0: close"_s}));
        QVERIFY(m.calls->openFds.isEmpty());
        m.calls->calls.clear();
        m.calls->duringClaim = {};
        m.setHolder(0, "none");
        m.select(888, 5);
        QCOMPARE(m.calls->calls, opening(u"parport0"_s) + switchCalls(u"parport0"_s, 5));
    }

    // The bound on a real sleeping call: a read of an empty pipe stands in
    // for a claim of a held port; it ends with EINTR soon after the bound
    // and is not asked again.
    void boundEndsASleepingCall()
    {
        int fds[2];
        QVERIFY(::pipe(fds) == 0);
        int calls = 0;
        QElapsedTimer clock;
        clock.start();
        const int result = callWithBound(
            [&] {
                ++calls;
                char byte;
                return ::read(fds[0], &byte, 1) < 0 ? errno : 0;
            },
            std::chrono::milliseconds(50));
        QCOMPARE(result, EINTR);
        QCOMPARE(calls, 1);
        // Generous: the point is that it ends, on a loaded machine too.
        QVERIFY(clock.elapsed() < 20000);
        // A call that ends in time gives its own result.
        QCOMPARE(callWithBound([] { return ENXIO; }, std::chrono::milliseconds(5000)), ENXIO);
        QCOMPARE(callWithBound([&] { return ::write(fds[1], "x", 1) == 1 ? 0 : errno; }, std::chrono::milliseconds(5000)),
                 0);
        ::close(fds[0]);
        ::close(fds[1]);
    }

    // A call no signal ends (ppdev's mutex behind another process's claim):
    // the caller goes on; the call finishes later on its own thread.
    void boundLeavesAnUnendingCallBehind()
    {
        auto release = std::make_shared<std::atomic<bool>>(false);
        auto finished = std::make_shared<std::atomic<bool>>(false);
        const int result = callWithBound(
            [release, finished] {
                while (!release->load())
                    ::usleep(1000); // EINTR ignored: this sleep cannot be cut short
                finished->store(true);
                return 0;
            },
            std::chrono::milliseconds(20));
        QCOMPARE(result, ETIMEDOUT);
        QVERIFY(!finished->load());
        release->store(true);
        QVERIFY(QTest::qWaitFor([&] { return finished->load(); }, 20000));
    }

    void kernelPortsWithoutTheDirectory()
    {
        QTemporaryDir dir;
        QVERIFY(!kernelParallelPorts(dir.path()).has_value());
    }
};

QTEST_MAIN(TestPortOutput)
#include "tst_portoutput.moc"
