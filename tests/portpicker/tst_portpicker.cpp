// The port picker: the catalog of serial devices with their COM numbers from
// section PORTS (system devices, pseudo-terminals named in PORTS, vanished
// ones), busy or free, and assignments written with the settings file's safe
// write; then the "Serial Ports" dialog as the technician reaches and uses it.

#include "../run/formfixture.h"
#include "support/operatordriver.h"
#include "support/withoutdacoverride.h"

#include "app/serialportsdialog.h"
#include "core/errors.h"
#include "ports/serialportcatalog.h"
#include "settings/inifile.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

// The tests join this name straight onto ProgramDir's path(), so they count on that path ending in
// a separator.
const QString kSettings = QStringLiteral("Vodrik2.INI");

// A pseudo-terminal whose slave nobody holds open: free until someone opens
// it, gone when the master closes (as an adapter pulled out).
class LonePty {
public:
    LonePty()
    {
        // O_CLOEXEC keeps a child process from inheriting the master; an inherited copy would hold
        // the pair alive after unplug(). O_NOCTTY keeps the terminal from becoming this process's
        // controlling terminal.
        m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        // The slave has a usable name only once the master is granted and unlocked. If any step
        // fails, m_slave stays empty. ptsname() returns a static buffer, so its text is copied at
        // once.
        if (m_master >= 0 && grantpt(m_master) == 0 && unlockpt(m_master) == 0)
            m_slave = QString::fromLocal8Bit(ptsname(m_master));
    }
    ~LonePty() { unplug(); }
    // The object owns the master descriptor; a copy would close it a second time.
    LonePty(const LonePty &) = delete;
    LonePty &operator=(const LonePty &) = delete;
    QString slave() const { return m_slave; }
    void unplug()
    {
        if (m_master >= 0)
            ::close(m_master);
        // Resetting to -1 lets a test call unplug() and the destructor call it again without
        // closing a descriptor number that has since been given to something else.
        m_master = -1;
    }

private:
    int m_master = -1;
    QString m_slave;
};

// The catalog against a temporary program directory, a /dev with only
// serial/by-id in it, a lock directory of its own and a system list the
// test sets.
struct CatalogFixture {
    // The order of the members matters: catalog is initialised last, from dir.path() and from
    // roots(), which reads root. The lambda keeps this and reads system whenever it is called, so
    // a test may change system after construction, but the fixture must not be copied or moved.
    ProgramDir dir;
    QTemporaryDir root;
    QList<SerialPortEntry> system;
    SerialPortCatalog catalog{ComPortMap(dir.path()), [this] { return system; }, roots()};

    // Builds the same paths at every call, and mkpath() succeeds on directories that exist
    // already. So a test can call it again to find the lock directory, as busyOrFree() does.
    SerialPortCatalog::Roots roots() const
    {
        SerialPortCatalog::Roots r;
        r.dev = root.filePath(QStringLiteral("dev"));
        r.lockDirs = {root.filePath(QStringLiteral("lock"))};
        r.sys = root.filePath(QStringLiteral("sys"));
        // QFile::link() does not create parent directories, so both link directories must exist
        // before byIdLink() or byPathLink() is called.
        QDir().mkpath(r.dev + QStringLiteral("/serial/by-id"));
        QDir().mkpath(r.dev + QStringLiteral("/serial/by-path"));
        QDir().mkpath(r.lockDirs.first());
        return r;
    }
    QString byIdLink(const QString &name, const QString &device) const
    {
        const QString link = root.filePath(QStringLiteral("dev/serial/by-id/") + name);
        QFile::link(device, link);
        // The path of the link itself is returned, not its target, because that is the text the
        // tests expect to find in PORTS after an assignment.
        return link;
    }
    QString byPathLink(const QString &name, const QString &device) const
    {
        const QString link = root.filePath(QStringLiteral("dev/serial/by-path/") + name);
        QFile::link(device, link);
        return link;
    }
    QByteArray settings() const { return dir.readFile(kSettings); }
};

// A sysfs tree as the kernel lays it out, under a temporary directory.
class FakeSysfs {
public:
    explicit FakeSysfs(const QString &root) : m_root(root) {}
    // A tty with a device behind it: /sys/class/tty/<name> links to the class
    // device under devicePath, whose "device" links to devicePath.
    void tty(const QString &devicePath, const QString &name, const QString &type = {}) const
    {
        // For devicePath "pnp0/00:05" and name "ttyS0" this is
        // <root>/devices/pnp0/00:05/tty/ttyS0.
        const QString classDevice = m_root + QStringLiteral("/devices/") + devicePath + QStringLiteral("/tty/") + name;
        QDir().mkpath(classDevice);
        // A relative target is resolved from the directory that holds the link. From
        // <devicePath>/tty/<name>, two steps up lead back to <devicePath>.
        QFile::link(QStringLiteral("../.."), classDevice + QStringLiteral("/device"));
        // Without a type argument no such file exists at all, which is different from a file that
        // holds 0.
        if (!type.isEmpty())
            write(classDevice + QStringLiteral("/type"), type);
        link(classDevice, name);
    }
    // A virtual terminal: no device behind it.
    void virtualTty(const QString &name) const
    {
        // The missing "device" link is the only thing that sets this entry apart from one made by
        // tty() without a type.
        const QString classDevice = m_root + QStringLiteral("/devices/virtual/tty/") + name;
        QDir().mkpath(classDevice);
        link(classDevice, name);
    }
    // The USB device's attributes, at usbPath; absent ones are not written.
    void usbDevice(const QString &usbPath, const QMap<QString, QString> &attributes) const
    {
        const QString dir = m_root + QStringLiteral("/devices/") + usbPath;
        QDir().mkpath(dir);
        for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
            write(dir + u'/' + it.key(), it.value());
    }

private:
    void link(const QString &classDevice, const QString &name) const
    {
        QDir().mkpath(m_root + QStringLiteral("/class/tty"));
        QFile::link(classDevice, m_root + QStringLiteral("/class/tty/") + name);
    }
    static void write(const QString &path, const QString &text)
    {
        QFile file(path);
        // QVERIFY returns from this helper only. The test is marked as failed, but its caller
        // carries on with the next step.
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The line feed is part of what a reader of these attributes gets, so the catalog has to
        // strip it: the tests compare with the bare text.
        file.write(text.toUtf8() + '\n');
    }
    QString m_root;
};

// The openings of files below a directory, as inotify reports them.
class OpenWatch {
public:
    explicit OpenWatch(const QString &dir)
    {
        // Non-blocking, so that opened() can drain the queue and return instead of waiting for the
        // next event.
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd >= 0)
            inotify_add_watch(m_fd, QFile::encodeName(dir).constData(), IN_OPEN);
    }
    ~OpenWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    OpenWatch(const OpenWatch &) = delete;
    OpenWatch &operator=(const OpenWatch &) = delete;
    bool watching() const { return m_fd >= 0; }
    // Names of the files opened since the last call.
    QStringList opened()
    {
        QStringList names;
        // The buffer is read through inotify_event pointers below, so it needs that type's
        // alignment and not just that of char.
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            // An empty queue gives -1 here because of IN_NONBLOCK; that is the normal way out of
            // the loop.
            if (n <= 0)
                return names;
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                // An event on the watched directory itself carries no name. Skipping it means that
                // reading the directory does not count as opening a device.
                if (event->len)
                    names << QString::fromLocal8Bit(event->name);
                // Records vary in length: a fixed header followed by len bytes of padded name.
                // Stepping by the header's size alone would land inside the name.
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int m_fd = -1;
};

// The pointer goes into the list passed in. With a temporary list it holds only to the end of the
// full expression, which is enough for assign(3, *find(f.catalog.list(), ...)) but not for keeping
// it in a variable.
const SerialPortEntry *find(const QList<SerialPortEntry> &entries, const QString &device)
{
    for (const SerialPortEntry &e : entries)
        if (e.device == device)
            return &e;
    return nullptr;
}

// Tells two cases apart: an empty text means the device is listed without a COM number, "<not
// listed>" means it has no row.
QString comsOf(const QList<SerialPortEntry> &entries, const QString &device)
{
    const SerialPortEntry *e = find(entries, device);
    return e ? e->comText() : QStringLiteral("<not listed>");
}

// The link names and COM numbers are left unset. Tests that depend on them take the entry from
// catalog.list(), where the catalog has filled them in.
SerialPortEntry ftdiAdapter(const QString &device)
{
    SerialPortEntry e;
    e.device = device;
    e.description = QStringLiteral("FT232R USB UART");
    e.manufacturer = QStringLiteral("FTDI");
    e.serialNumber = QStringLiteral("A1B2C3");
    e.vendorProduct = QStringLiteral("0403:6001");
    return e;
}

// Returns the message of an exception of type E. Other types pass through to the caller, and a
// call that raises nothing gives a marker text, so a comparison with an expected message fails in
// that case too.
template <class E>
QString messageOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const E &e) {
        return e.message();
    }
    return QStringLiteral("<nothing raised>");
}

// An index into entries() is used as a table row, so this relies on the dialog keeping both in the
// same order. Gives -1 when the device has no row.
int rowOf(SerialPortsDialog &d, const QString &device)
{
    for (int row = 0; row < d.entries().size(); ++row)
        if (d.entries().at(row).device == device)
            return row;
    return -1;
}

QString comCell(SerialPortsDialog &d, const QString &device)
{
    const int row = rowOf(d, device);
    // Column 8 holds the COM numbers. The tests below also read column 7 for the state, and
    // columns 1 and 2 for the by-id and by-path names.
    return row < 0 ? QStringLiteral("<not listed>") : d.table()->item(row, 8)->text();
}

} // namespace

// Qt Test runs the private slots in the order declared here. A slot ending in _data is not a test
// of its own: it supplies the rows for the slot of the same name, which then runs once for each
// row.
class TestPortPicker : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void listsSystemAndNamedDevices();
    void defaultComNumberOfBuiltInPorts();
    void busyOrFree_data();
    void busyOrFree();
    void assignAndReassign();
    void deviceThatVanished();
    void unwritableSettingsFile();
    void comNumberOutOfRange_data();
    void comNumberOutOfRange();
    void f3OpensSerialPorts();
    void setupPanelMenu();
    void dialogAssignsAndReportsErrors();
    void dialogFollowsChanges();
    void listsSysfsWithoutOpening();
    void nameWrittenForAdapter_data();
    void nameWrittenForAdapter();
    void dialogSaysByPath();
    void tabLeavesTheTable_data();
    void tabLeavesTheTable();
};

void TestPortPicker::listsSystemAndNamedDevices()
{
    CatalogFixture f;
    LonePty adapter, simulator;
    f.system = {ftdiAdapter(adapter.slave())};
    const QString link = f.byIdLink(QStringLiteral("usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0"), adapter.slave());
    // COM9 names the same path as COM4 but with blanks around it, so the two share a row only if
    // values are trimmed. IOPorts stands in the same section without being a COM key and must not
    // give a row.
    f.dir.writeFile(kSettings, "[MAIN]\nBaud=9600\n[PORTS]\nCOM1=" + simulator.slave().toLocal8Bit() +
                                   "\nCOM4=/dev/ttyUSB_gone\nCOM9= /dev/ttyUSB_gone \nIOPorts=/dev/port\n");

    const QList<SerialPortEntry> list = f.catalog.list();
    // One system device, one pseudo-terminal known from PORTS and one vanished device. The checks
    // below also fix the order: system devices come before those found only in PORTS.
    QCOMPARE(list.size(), 3);
    const SerialPortEntry &usb = list.at(0);
    QCOMPARE(usb.device, adapter.slave());
    QCOMPARE(usb.byIdName, link);
    QCOMPARE(usb.description, QStringLiteral("FT232R USB UART"));
    QCOMPARE(usb.vendorProduct, QStringLiteral("0403:6001"));
    QCOMPARE(usb.stateText(), QStringLiteral("free"));
    QCOMPARE(usb.comText(), QString());
    // The simulator's pseudo-terminal is not in the system's list but in PORTS.
    QCOMPARE(list.at(1).device, simulator.slave());
    QCOMPARE(list.at(1).comNumbers, QList<int>{1});
    QCOMPARE(list.at(1).byIdName, QString());
    // Two keys naming one vanished device: one row.
    QCOMPARE(list.at(2).device, QStringLiteral("/dev/ttyUSB_gone"));
    QCOMPARE(list.at(2).stateText(), QStringLiteral("missing"));
    QCOMPARE(list.at(2).comText(), QStringLiteral("COM4, COM9"));
}

void TestPortPicker::defaultComNumberOfBuiltInPorts()
{
    CatalogFixture f;
    SerialPortEntry uart;
    // ttyS1 counts as COM2 as long as PORTS has no COM2 of its own. Only the COM text is compared,
    // so it does not matter whether the machine running the test has this port.
    uart.device = QStringLiteral("/dev/ttyS1");
    f.system = {uart};
    QCOMPARE(comsOf(f.catalog.list(), uart.device), QStringLiteral("COM2 (default)"));
    LonePty other;
    f.dir.mapPorts({{2, other.slave()}});
    // An explicit COM2 takes the number away from the built-in port altogether: it stays listed,
    // but without a number.
    QCOMPARE(comsOf(f.catalog.list(), uart.device), QString());
    QCOMPARE(comsOf(f.catalog.list(), other.slave()), QStringLiteral("COM2"));
}

void TestPortPicker::busyOrFree_data()
{
    QTest::addColumn<QString>("holder");
    QTest::addColumn<QString>("state");
    QTest::newRow("nobody holds it") << QString() << QStringLiteral("free");
    QTest::newRow("held open by a process") << QStringLiteral("open") << QStringLiteral("busy");
    QTest::newRow("lock file of a live process") << QStringLiteral("live lock") << QStringLiteral("busy");
    QTest::newRow("lock file of a gone process") << QStringLiteral("stale lock") << QStringLiteral("free");
    // The lock file exists here but its first line is no process number, so it must not count as
    // held.
    QTest::newRow("lock file without a number") << QStringLiteral("garbage lock") << QStringLiteral("free");
}

void TestPortPicker::busyOrFree()
{
    QFETCH(QString, holder);
    QFETCH(QString, state);
    CatalogFixture f;
    LonePty pty;
    f.dir.mapPorts({{1, pty.slave()}});
    int fd = -1;
    if (holder == u"open")
        fd = ::open(pty.slave().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    // Named as Qt and the terminal programs name it: LCK.. and the path
    // below /dev with "/" as "_".
    const QString lock = f.roots().lockDirs.first() + QStringLiteral("/LCK..") + pty.slave().mid(5).replace(u'/', u'_');
    // The number for the stale lock lies far above the highest process number Linux hands out, so
    // no running process can have it. The last value is written only for the garbage lock; rows
    // without a lock file ignore it.
    const QByteArray holderPid = holder == u"live lock"    ? QByteArray::number(qint64(::getpid()))
                                 : holder == u"stale lock" ? QByteArray("2147483000")
                                                           : QByteArray("vodrik2");
    // Matches the three rows whose holder ends in "lock"; the other two leave the lock directory
    // empty.
    if (holder.endsWith(u"lock")) {
        QFile file(lock);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The number is padded with blanks and followed by further lines, so the reader has to
        // skip the blanks and stop at the end of the first line.
        file.write("     " + holderPid + "\nvodrik2\nbench\n");
    }

    // The list outlives the entry looked up in it.
    const QList<SerialPortEntry> listed = f.catalog.list();
    const SerialPortEntry *entry = find(listed, pty.slave());
    QVERIFY(entry);
    QCOMPARE(entry->stateText(), state);
    // Only the "open" row gets here with a descriptor. Once it is closed, a new list() must say
    // free, so the state has to be looked up afresh at each call.
    if (fd >= 0) {
        ::close(fd);
        const QList<SerialPortEntry> after = f.catalog.list();
        const SerialPortEntry *freed = find(after, pty.slave());
        QVERIFY(freed);
        QCOMPARE(freed->stateText(), QStringLiteral("free"));
    }
}

void TestPortPicker::assignAndReassign()
{
    CatalogFixture f;
    LonePty adapter, simulator;
    f.system = {ftdiAdapter(adapter.slave())};
    const QString link = f.byIdLink(QStringLiteral("usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0"), adapter.slave());
    f.dir.writeFile(kSettings, "; bench 4\n[MAIN]\nBaud=9600\n[PORTS]\nCOM1=" + simulator.slave().toLocal8Bit() + "\n");
    // Made before the first assignment and used after each one, so devicePath() has to see what is
    // in the file at the time of the call.
    const ComPortMap map(f.dir.path());

    // The adapter gets COM3 under its by-id name, which the ports then open.
    f.catalog.assign(3, f.catalog.list().at(0));
    QCOMPARE(map.devicePath(3), link);
    QCOMPARE(comsOf(f.catalog.list(), adapter.slave()), QStringLiteral("COM3"));
    // COM3 moves to the simulator, which keeps COM1.
    f.catalog.assign(3, *find(f.catalog.list(), simulator.slave()));
    QCOMPARE(map.devicePath(3), simulator.slave());
    QCOMPARE(comsOf(f.catalog.list(), simulator.slave()), QStringLiteral("COM1, COM3"));
    QCOMPARE(comsOf(f.catalog.list(), adapter.slave()), QString());
    // The adapter takes COM1 over.
    f.catalog.assign(1, *find(f.catalog.list(), adapter.slave()));
    QCOMPARE(comsOf(f.catalog.list(), adapter.slave()), QStringLiteral("COM1"));
    QCOMPARE(comsOf(f.catalog.list(), simulator.slave()), QStringLiteral("COM3"));
    // Everything else in the file is kept.
    const IniFile file(f.dir.filePath(kSettings));
    QCOMPARE(file.readString(QStringLiteral("MAIN"), QStringLiteral("Baud"), QString()), QStringLiteral("9600"));
    QCOMPARE(file.readString(QStringLiteral("PORTS"), QStringLiteral("COM1"), QString()), link);
    QVERIFY(f.settings().startsWith("; bench 4\n"));
    // One key each for COM1 and COM3. A number that moves must replace its line; a second key for
    // the same number would raise this count.
    QCOMPARE(f.settings().count("COM"), 2);
}

void TestPortPicker::deviceThatVanished()
{
    // Pulling an adapter out takes its by-id link away. (A pseudo-terminal's
    // own node is no good here: its number is soon reused by another.)
    CatalogFixture f;
    LonePty adapter, spare;
    const QString link = f.byIdLink(QStringLiteral("usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0"), adapter.slave());
    f.system = {ftdiAdapter(adapter.slave())};
    // The entry comes from list() and so carries its by-id name; PORTS now names the link, which
    // is what the rest of the test depends on.
    f.catalog.assign(2, f.catalog.list().at(0));
    QCOMPARE(comsOf(f.catalog.list(), adapter.slave()), QStringLiteral("COM2"));
    f.system.clear();
    QVERIFY(QFile::remove(link));

    QList<SerialPortEntry> list = f.catalog.list();
    QCOMPARE(list.size(), 1);
    // With the link gone there is nothing to resolve, so the row shows the path as PORTS has it,
    // although the pseudo-terminal behind it still exists.
    QCOMPARE(list.at(0).device, link);
    QCOMPARE(list.at(0).stateText(), QStringLiteral("missing"));
    QCOMPARE(list.at(0).comText(), QStringLiteral("COM2"));
    // Its number goes to another device; the missing row goes with it.
    f.catalog.assign(2, ftdiAdapter(spare.slave()));
    list = f.catalog.list();
    // The spare was never put in the system list. It has a row only because PORTS now names it.
    QCOMPARE(list.size(), 1);
    QCOMPARE(list.at(0).device, spare.slave());
}

void TestPortPicker::unwritableSettingsFile()
{
    CatalogFixture f;
    LonePty adapter;
    const QByteArray before = "[MAIN]\nBaud=9600\n[PORTS]\nCOM1=/dev/ttyUSB0\n";
    f.dir.writeFile(kSettings, before);
    const QString dir = f.dir.path();
    QString message;
    {
        // Permission bits do not stop a process that holds CAP_DAC_OVERRIDE, as root normally
        // does. The object lives just as long as the block whose checks rely on those bits.
        WithoutDacOverride asOrdinaryUser;
        // A read-only file in a read-only directory: nothing can carry the write.
        QVERIFY(QFile::setPermissions(dir + kSettings, QFile::ReadOwner));
        // Without write permission on the directory no new file can be created there to replace
        // the old one. The execute bit stays, because without it the settings file could not be
        // reached even for reading.
        QVERIFY(QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner));
        message = messageOf<Exception>([&] { f.catalog.assign(5, ftdiAdapter(adapter.slave())); });
        // Reading goes on while the file cannot be written.
        QCOMPARE(comsOf(f.catalog.list(), QStringLiteral("/dev/ttyUSB0")), QStringLiteral("COM1"));
        // Write permission has to come back before the fixture goes, or the temporary directory
        // could not be emptied.
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::setPermissions(dir + kSettings, QFile::ReadOwner | QFile::WriteOwner);
    }
    // Compared only after the permissions are restored, since a failing QCOMPARE leaves the
    // function at once. The three-argument arg() fills the places in one pass, so a percent sign
    // in a path is not taken for a place marker.
    QCOMPARE(
        message,
        QStringLiteral("COM5 was not assigned to %1: Unable to write to %2%3").arg(adapter.slave(), dir, kSettings));
    QCOMPARE(f.settings(), before);
    // The settings file must be the only entry left: a failed write may not leave a temporary or
    // backup file behind.
    QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{kSettings});
}

void TestPortPicker::comNumberOutOfRange_data()
{
    QTest::addColumn<int>("number");
    // 0 and 256 are the nearest values outside the range of 1 to 255.
    QTest::newRow("0") << 0;
    QTest::newRow("256") << 256;
    QTest::newRow("negative") << -3;
}

void TestPortPicker::comNumberOutOfRange()
{
    QFETCH(int, number);
    CatalogFixture f;
    f.dir.writeFile(kSettings, "[PORTS]\nCOM1=/dev/ttyUSB0\n");
    QCOMPARE(messageOf<Exception>([&] { f.catalog.assign(number, ftdiAdapter(QStringLiteral("/dev/ttyUSB1"))); }),
             QStringLiteral("COM%1: a COM number is 1 to 255").arg(number));
    // The number has to be refused before anything is written, so the file is compared byte for
    // byte.
    QCOMPARE(f.settings(), QByteArray("[PORTS]\nCOM1=/dev/ttyUSB0\n"));
}

void TestPortPicker::f3OpensSerialPorts()
{
    FormFixture f;
    // Recorded before the dialog exists, to show at the end that opening it has not moved the
    // panel.
    const QRect setupPanel = f.form->pnlSetup1->geometry();
    QVERIFY(shownActive(*f.form));
    // The form makes the dialog at the first request, so the pointer is null until then.
    QVERIFY(!f.form->serialPortsDialog());
    const auto dialogShown = [&f] { return f.form->serialPortsDialog(); };
    SerialPortsDialog *dialog = openedByKey(*f.form, Qt::Key_F3, dialogShown);
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Serial Ports"));
    QVERIFY(dialog->isWindow());
    // The test port is held by the fixture's far end: busy.
    QCOMPARE(comCell(*dialog, f.testPty.slavePath()), QStringLiteral("COM1"));
    QCOMPARE(dialog->table()->item(rowOf(*dialog, f.testPty.slavePath()), 7)->text(), QStringLiteral("busy"));
    QCOMPARE(comCell(*dialog, f.loopPty.slavePath()), QStringLiteral("COM2"));
    QCOMPARE(dialog->table()->horizontalHeaderItem(1)->text(), QStringLiteral("/dev/serial/by-id"));

    // F3 again brings the same dialog back; the window is as it was.
    dialog->hide();
    QVERIFY(shownActive(*f.form));
    // This time the key goes to a combo box inside the form, so F3 has to work whichever control
    // has the focus. The comparison is of pointers: the hidden dialog is shown again, not
    // replaced.
    QCOMPARE(openedByKey(*f.form->cmbBAUD, Qt::Key_F3, dialogShown), dialog);
    QCOMPARE(f.form->findChildren<SerialPortsDialog *>().size(), 1);
    QCOMPARE(f.form->pnlSetup1->geometry(), setupPanel);
    QCOMPARE(f.ui.errors, QStringList());
}

void TestPortPicker::setupPanelMenu()
{
    FormFixture f;
    QVERIFY(shownActive(*f.form));
    QWidget *panel = f.form->pnlSetup1;

    // On a control the right button stays the control's.
    rightClick(*f.form->chkAutoS, QPoint(5, 5));
    QVERIFY(!QApplication::activePopupWidget());

    // On the panel's free space: the menu with its one entry and the key.
    const QPoint free(300, 135);
    // Guards the fixed point above: if a control is ever laid out over it, the test stops here and
    // not at a menu that fails to appear.
    QVERIFY(!panel->childAt(free));
    rightClick(*panel, free);
    QMenu *menu = poppedUpMenu();
    QVERIFY(menu);
    // In a menu entry, the text after the tab is drawn in the shortcut column.
    QCOMPARE(entriesOf(*menu), QStringList{QStringLiteral("Serial Ports\u2026\tF3")});
    choose(*menu, menu->actions().first());
    QVERIFY(f.form->serialPortsDialog());
    QVERIFY(QTest::qWaitForWindowExposed(f.form->serialPortsDialog()));
    QCOMPARE(f.ui.errors, QStringList());
}

void TestPortPicker::dialogAssignsAndReportsErrors()
{
    FormFixture f;
    QVERIFY(shownActive(*f.form));
    QTest::keyClick(f.form.get(), Qt::Key_F3);
    SerialPortsDialog *dialog = f.form->serialPortsDialog();
    QVERIFY(dialog && shownActive(*dialog));
    // No row is chosen yet, so there is nothing a number could be assigned to.
    QVERIFY(!dialog->assignButton()->isEnabled());

    // Pick the loop port's row, type 5, Assign.
    QTableWidget *table = dialog->table();
    const int row = rowOf(*dialog, f.loopPty.slavePath());
    QVERIFY(row >= 0);
    // Item views take mouse events on their viewport, and visualItemRect() gives viewport
    // coordinates, so the click must go there and not to the table widget.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(table->item(row, 0)).center());
    QVERIFY(dialog->assignButton()->isEnabled());
    QCOMPARE(dialog->comNumber()->value(), 2); // its present number, offered
    dialog->comNumber()->setFocus();
    // Selects the present "2" first, so that typing 5 replaces it. Otherwise the digits would be
    // joined into 25 or 52.
    QTest::keyClick(dialog->comNumber(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(dialog->comNumber(), QStringLiteral("5"));
    QCOMPARE(dialog->comNumber()->value(), 5);
    QTest::mouseClick(dialog->assignButton(), Qt::LeftButton);
    // Read through a new ComPortMap, so the check is against the settings file and not against
    // what the dialog shows.
    QCOMPARE(ComPortMap(f.dir.path()).devicePath(5), f.loopPty.slavePath());
    QCOMPARE(comCell(*dialog, f.loopPty.slavePath()), QStringLiteral("COM2, COM5"));

    // A program directory the operator may not write: the error report, the
    // file as it was, the dialog still there.
    const QByteArray before = f.dir.readFile(kSettings);
    const QString dir = f.dir.path();
    QTest::keyClick(dialog->comNumber(), Qt::Key_Up);
    // One step up from 5: the box has kept the number typed and has not gone back to 2, the lowest
    // number of the chosen row.
    QCOMPARE(dialog->comNumber()->value(), 6);
    {
        WithoutDacOverride asOrdinaryUser;
        // A read-only file in a read-only directory: nothing can carry the write.
        QVERIFY(QFile::setPermissions(dir + kSettings, QFile::ReadOwner));
        QVERIFY(QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner));
        QTest::mouseClick(dialog->assignButton(), Qt::LeftButton);
        // Restored straight after the click, ahead of the checks, because a failing check would
        // return and leave the directory read-only.
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::setPermissions(dir + kSettings, QFile::ReadOwner | QFile::WriteOwner);
    }
    QCOMPARE(f.ui.errors, QStringList{QStringLiteral("COM6 was not assigned to %1: Unable to write to %2%3")
                                          .arg(f.loopPty.slavePath(), dir, kSettings)});
    QCOMPARE(f.dir.readFile(kSettings), before);
    QVERIFY(dialog->isVisible());
    // The table must not show COM6, since the number never reached the file.
    QCOMPARE(comCell(*dialog, f.loopPty.slavePath()), QStringLiteral("COM2, COM5"));
}

void TestPortPicker::dialogFollowsChanges()
{
    FormFixture f;
    QVERIFY(shownActive(*f.form));
    QTest::keyClick(f.form.get(), Qt::Key_F3);
    SerialPortsDialog *dialog = f.form->serialPortsDialog();
    QVERIFY(dialog);

    // A new port named in PORTS while the dialog is open.
    LonePty adapter;
    // The link lives in a directory of its own, so removing it plays the part of pulling the
    // adapter out while the pseudo-terminal stays in existence.
    QTemporaryDir byId;
    const QString device = byId.filePath(QStringLiteral("usb-Prolific_PL2303-if00-port0"));
    QVERIFY(QFile::link(adapter.slave(), device));
    f.dir.mapPorts({{1, f.testPty.slavePath()}, {2, f.loopPty.slavePath()}, {7, device}});
    // Nothing is done to the dialog here, so it has to notice the change by itself. PORTS names
    // the link, but the row is looked up under the slave's path, which the catalog finds by
    // resolving the link.
    QVERIFY(waitUntil([&] { return comCell(*dialog, adapter.slave()) == QStringLiteral("COM7"); }, 20000));
    QCOMPARE(dialog->table()->item(rowOf(*dialog, adapter.slave()), 7)->text(), QStringLiteral("free"));
    // Pulled out: shown as missing, still under its number.
    QVERIFY(QFile::remove(device));
    // Once the link is gone the same COM7 row goes by the link's path, and no row may remain under
    // the slave's path.
    QVERIFY(waitUntil([&] { return comCell(*dialog, device) == QStringLiteral("COM7"); }, 20000));
    QCOMPARE(dialog->table()->item(rowOf(*dialog, device), 7)->text(), QStringLiteral("missing"));
    QCOMPARE(rowOf(*dialog, adapter.slave()), -1);
    QCOMPARE(f.ui.errors, QStringList());
}

void TestPortPicker::listsSysfsWithoutOpening()
{
    // The production listing: sysfs under the fixture's root, no fake list.
    ProgramDir dir;
    QTemporaryDir root;
    SerialPortCatalog::Roots roots;
    roots.sys = root.filePath(QStringLiteral("sys"));
    roots.dev = root.filePath(QStringLiteral("dev"));
    // With no lock directories, lock files on the machine running the test cannot affect the
    // states.
    roots.lockDirs = {};
    // The real /proc is needed: the busy state checked below comes from a descriptor that this
    // very process holds open.
    roots.proc = QStringLiteral("/proc");
    QDir().mkpath(roots.dev);
    FakeSysfs sys(roots.sys);
    const QString usb = QStringLiteral("pci0000:00/0000:00:14.0/usb1/1-2");
    // The vendor number is written in capitals and expected as 1a86 below. No serial number is
    // given, so the entry's must come out empty.
    sys.usbDevice(usb, {{QStringLiteral("idVendor"), QStringLiteral("1A86")},
                        {QStringLiteral("idProduct"), QStringLiteral("7523")},
                        {QStringLiteral("product"), QStringLiteral("USB Serial")},
                        {QStringLiteral("manufacturer"), QStringLiteral("QinHeng")}});
    // The tty sits two levels below the USB device, under interface 1-2:1.0, so the catalog has to
    // climb from there to 1-2 to find the attributes.
    sys.tty(usb + QStringLiteral("/1-2:1.0/ttyUSB0"), QStringLiteral("ttyUSB0"));
    // The two built-in ports differ in their type file: ttyS0 with 4 is expected in the list,
    // ttyS3 with 0 is not.
    sys.tty(QStringLiteral("pnp0/00:05"), QStringLiteral("ttyS0"), QStringLiteral("4"));
    sys.tty(QStringLiteral("platform/serial8250"), QStringLiteral("ttyS3"), QStringLiteral("0"));
    sys.virtualTty(QStringLiteral("tty1"));
    // ttyS0 stands on a pseudo-terminal this process holds, as the window
    // holds its test port; the others are plain files whose openings show.
    LonePty held;
    const int heldFd = ::open(held.slave().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    QVERIFY(heldFd >= 0);
    QVERIFY(QFile::link(held.slave(), roots.dev + QStringLiteral("/ttyS0")));
    // These files are created before the watch starts, so that opening them here is not counted.
    // Each is closed again when its QFile goes out of scope.
    for (const char *name : {"ttyUSB0", "ttyS3", "tty1"}) {
        QFile node(roots.dev + u'/' + QLatin1String(name));
        QVERIFY(node.open(QIODevice::WriteOnly));
    }
    OpenWatch watch(roots.dev);
    QVERIFY(watch.watching());
    // The empty second argument takes the place of the list function the other tests supply; the
    // catalog then reads roots.sys.
    SerialPortCatalog catalog(ComPortMap(dir.path()), {}, roots);

    // Must be taken while heldFd is open. The entry keeps the state found at this moment, so it
    // still says busy below, after the descriptor is closed.
    const QList<SerialPortEntry> list = catalog.list();
    ::close(heldFd);
    QStringList devices;
    for (const SerialPortEntry &e : list)
        devices << e.device;
    // ttyS0 appears under the pseudo-terminal's path because its link is resolved. The extra
    // parentheses keep the macro from splitting the braced list at its comma.
    QCOMPARE(devices, (QStringList{held.slave(), roots.dev + QStringLiteral("/ttyUSB0")}));
    QCOMPARE(list.at(0).stateText(), QStringLiteral("busy"));
    const SerialPortEntry &ch340 = list.at(1);
    QCOMPARE(ch340.description, QStringLiteral("USB Serial"));
    QCOMPARE(ch340.manufacturer, QStringLiteral("QinHeng"));
    QCOMPARE(ch340.serialNumber, QString());
    QCOMPARE(ch340.vendorProduct, QStringLiteral("1a86:7523"));
    QCOMPARE(ch340.stateText(), QStringLiteral("free"));
    // No name may turn up: the states must be found without opening a device, since opening a
    // serial port on Linux normally raises its control lines and can disturb what is connected.
    QCOMPARE(watch.opened(), QStringList());
}

void TestPortPicker::nameWrittenForAdapter_data()
{
    QTest::addColumn<QString>("serial");
    // An empty text would mean a twin that has no serial number, so "no twin" needs a value of its
    // own.
    QTest::addColumn<QString>("twinSerial"); // a second adapter of the same kind; "-" for none
    QTest::addColumn<bool>("hasByPath");
    QTest::addColumn<QString>("written"); // "by-id", "by-path" or "device"
    // The rows spell out one rule: the by-id name is written when the serial number is present and
    // no twin shares it, otherwise the by-path name. Without a by-path link the by-id name is used
    // after all.
    QTest::newRow("serial number of its own") << QStringLiteral("A1B2C3") << QStringLiteral("-") << true
                                              << QStringLiteral("by-id");
    QTest::newRow("twin with another number") << QStringLiteral("A1B2C3") << QStringLiteral("Z9") << true
                                              << QStringLiteral("by-id");
    QTest::newRow("no serial number") << QString() << QStringLiteral("-") << true << QStringLiteral("by-path");
    QTest::newRow("number shared with a twin") << QStringLiteral("0001") << QStringLiteral("0001") << true
                                               << QStringLiteral("by-path");
    QTest::newRow("no serial number, no by-path link") << QString() << QStringLiteral("-") << false
                                                       << QStringLiteral("by-id");
}

void TestPortPicker::nameWrittenForAdapter()
{
    QFETCH(QString, serial);
    QFETCH(QString, twinSerial);
    QFETCH(bool, hasByPath);
    QFETCH(QString, written);
    CatalogFixture f;
    LonePty adapter, twin;
    SerialPortEntry first = ftdiAdapter(adapter.slave());
    first.serialNumber = serial;
    f.system = {first};
    // The twin only has to be in the system list, where the serial numbers can be compared; it
    // gets no links of its own.
    if (twinSerial != u"-") {
        SerialPortEntry second = ftdiAdapter(twin.slave());
        second.serialNumber = twinSerial;
        f.system << second;
    }
    // With no serial number this becomes usb-FTDI_FT232R_USB_UART_-if00-port0: the link exists,
    // but its name says nothing about which adapter it is.
    const QString byId = f.byIdLink(QStringLiteral("usb-FTDI_FT232R_USB_UART_%1-if00-port0").arg(serial), adapter.slave());
    const QString byPath =
        hasByPath ? f.byPathLink(QStringLiteral("pci-0000:00:14.0-usb-0:2:1.0-port0"), adapter.slave()) : QString();

    f.catalog.assign(4, *find(f.catalog.list(), adapter.slave()));
    const QString expected = written == u"by-id" ? byId : written == u"by-path" ? byPath : adapter.slave();
    QCOMPARE(ComPortMap(f.dir.path()).devicePath(4), expected);
    const QList<SerialPortEntry> list = f.catalog.list();
    const SerialPortEntry *listed = find(list, adapter.slave());
    QVERIFY(listed);
    // The by-path name is listed even where the by-id name was the one written, and is empty where
    // no link was made.
    QCOMPARE(listed->byPathName, byPath);
    // Whichever name was written, it leads back to the same device, so the number shows on the
    // adapter's row.
    QCOMPARE(listed->comText(), QStringLiteral("COM4"));
}

void TestPortPicker::dialogSaysByPath()
{
    CatalogFixture f;
    LonePty ch340, ftdi;
    SerialPortEntry noSerial = ftdiAdapter(ch340.slave());
    noSerial.serialNumber.clear();
    noSerial.vendorProduct = QStringLiteral("1a86:7523");
    f.system = {noSerial, ftdiAdapter(ftdi.slave())};
    f.byIdLink(QStringLiteral("usb-1a86_USB_Serial-if00-port0"), ch340.slave());
    const QString byPath = f.byPathLink(QStringLiteral("pci-0000:00:14.0-usb-0:3:1.0-port0"), ch340.slave());
    QStringList errors;
    // The dialog runs its actions through this function, so an exception raised by one ends up in
    // errors and does not escape into Qt's event handling.
    SerialPortsDialog dialog(f.catalog, [&errors](const std::function<void()> &handler) {
        try {
            handler();
        } catch (const Exception &e) {
            errors << e.message();
        }
    });
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTableWidget *table = dialog.table();
    QCOMPARE(table->horizontalHeaderItem(2)->text(), QStringLiteral("/dev/serial/by-path"));
    const auto choose = [&](const QString &device) {
        const int row = rowOf(dialog, device);
        // Inside the lambda a failing check returns from the lambda only; the test goes on,
        // already marked as failed.
        QVERIFY(row >= 0);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(table->item(row, 0)).center());
    };
    choose(ch340.slave());
    QCOMPARE(table->item(rowOf(dialog, ch340.slave()), 2)->text(), byPath);
    QCOMPARE(dialog.note()->text(),
             QStringLiteral("%1 has no serial number, so its /dev/serial/by-id name may name another adapter: Assign"
                            " writes %2, which holds only while it stays in this USB socket.")
                 .arg(ch340.slave(), byPath));
    QTest::mouseClick(dialog.assignButton(), Qt::LeftButton);
    // Nobody typed a number: with none assigned to this adapter yet, the box offered 1.
    QCOMPARE(ComPortMap(f.dir.path()).devicePath(1), byPath);
    // An adapter with its own number: the general note again.
    choose(ftdi.slave());
    QVERIFY(dialog.note()->text().startsWith(QStringLiteral("Assigning writes the /dev/serial/by-id name")));
    QCOMPARE(errors, QStringList());
}

void TestPortPicker::tabLeavesTheTable_data()
{
    // The modifiers travel as an int and are turned back into Qt::KeyboardModifiers when the key
    // is sent.
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Tab") << int(Qt::NoModifier);
    QTest::newRow("Ctrl+Tab") << int(Qt::ControlModifier);
}

// The keyboard leaves the list of ports for the COM number, and comes back
// with Shift, instead of going round the cells.
void TestPortPicker::tabLeavesTheTable()
{
    QFETCH(int, modifiers);
    FormFixture f;
    QVERIFY(shownActive(*f.form));
    QTest::keyClick(f.form.get(), Qt::Key_F3);
    SerialPortsDialog *dialog = f.form->serialPortsDialog();
    QVERIFY(dialog && shownActive(*dialog));
    QTableWidget *table = dialog->table();
    // The last step moves down one row, which needs a second one.
    QVERIFY(table->rowCount() >= 2);
    table->setFocus();
    table->setCurrentCell(0, 0);
    QVERIFY(table->hasFocus());
    QTest::keyClick(table, Qt::Key_Tab, Qt::KeyboardModifiers(modifiers));
    QWidget *focus = QApplication::focusWidget();
    // A spin box may leave the focus to the line edit inside it, so a child of the box counts as
    // well.
    QVERIFY2(focus == dialog->comNumber() || dialog->comNumber()->isAncestorOf(focus),
             focus ? focus->metaObject()->className() : "nothing");
    // Had Tab moved between cells, the current column would now be 1.
    QCOMPARE(table->currentColumn(), 0);
    // Shift+Tab reaches widgets as Key_Backtab, so that is the key sent, to whichever widget got
    // the focus.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QVERIFY(table->hasFocus());
    QCOMPARE(table->currentColumn(), 0);
    // The arrow keys still go from cell to cell.
    QTest::keyClick(table, Qt::Key_Down);
    QCOMPARE(table->currentRow(), 1);
    QCOMPARE(f.ui.errors, QStringList());
}

// Supplies main() with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestPortPicker)
#include "tst_portpicker.moc"
