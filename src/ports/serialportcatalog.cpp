/*
 * Joins the system's serial ports with the COM names of the settings file and adds to each device
 * its links, its state and its default COM number. The sources meet under the resolved device
 * node, so list() reduces names to nodes before it compares anything. The names are cached under a
 * stamp of the settings file; assign() writes only the file and leaves the cache alone, and the
 * changed stamp makes the next list() read them again.
 */
#include "ports/serialportcatalog.h"

#include "settings/einifileexception.h"
#include "settings/inifile.h"
#include "ports/sysfsserialports.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <limits>

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const QString kSection = QStringLiteral("PORTS");

QString comKey(int n) { return QStringLiteral("COM%1").arg(n); }

// The device node a name reaches; empty when nothing is there.
QString resolved(const QString &name) { return QFileInfo(name).canonicalFilePath(); }

// Identifies one state of a file: a rewrite by rename gives a new inode, an
// edit in place a new time or size.
QByteArray fileStamp(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat st {};
    // A file that cannot be examined gets the stamp "none". That differs from the empty stamp of a
    // new catalog, so the first call reads the names in this case too.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QByteArrayLiteral("none");
    return QByteArray::number(qulonglong(st.st_ino)) + ':' + QByteArray::number(qlonglong(st.st_size)) + ':' +
           QByteArray::number(qlonglong(st.st_mtim.tv_sec)) + '.' + QByteArray::number(qlonglong(st.st_mtim.tv_nsec));
#else
    const QFileInfo info(path);
    return info.exists()
               ? QByteArray::number(info.size()) + ':' + info.lastModified().toString(Qt::ISODateWithMs).toLatin1()
               : QByteArrayLiteral("none");
#endif
}

// Devices under /dev that processes of this user hold open. Other users'
// descriptors cannot be read; their programs show through lock files.
QSet<QString> devicesHeldOpen(const QString &procRoot)
{
    QSet<QString> held;
#ifdef Q_OS_UNIX
    DIR *proc = ::opendir(QFile::encodeName(procRoot).constData());
    if (!proc)
        return held;
    while (const dirent *process = ::readdir(proc)) {
        const QByteArray pid(process->d_name);
        // Process directories have purely numeric names; entries such as "sys", "." and ".." are
        // passed over.
        if (pid.isEmpty() || !std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const QByteArray fdDir = QFile::encodeName(procRoot) + "/" + pid + "/fd";
        DIR *fds = ::opendir(fdDir.constData());
        // This fails for another user's process and for one that ended since the directory was
        // read; neither stops the walk.
        if (!fds)
            continue;
        while (const dirent *fd = ::readdir(fds)) {
            if (fd->d_name[0] == '.')
                continue;
            char target[512];
            // readlink adds no closing NUL, so the name's end is known only from n. A target
            // longer than 511 bytes is cut there.
            const ssize_t n = ::readlink((fdDir + "/" + fd->d_name).constData(), target, sizeof target - 1);
            // The length is tested first because a failed call gives -1 and leaves target unset;
            // beyond 5 bytes the comparison reads only what was filled in.
            if (n > 5 && qstrncmp(target, "/dev/", 5) == 0)
                held.insert(QFile::decodeName(QByteArray(target, int(n))));
        }
        ::closedir(fds);
    }
    ::closedir(proc);
#else
    Q_UNUSED(procRoot);
#endif
    return held;
}

// No serial number, or the same one as another adapter of the same kind:
// their by-id names collide.
void markSharedIdentities(QList<SerialPortEntry> &entries)
{
    for (SerialPortEntry &entry : entries) {
        if (entry.vendorProduct.isEmpty())
            continue; // not an adapter the system described
        // The count includes the entry itself, so more than 1 takes a second adapter: two boards
        // of one vendor:product that both say "0001" each count 2, and both are marked.
        entry.sharedIdentity = entry.serialNumber.isEmpty() ||
                               std::count_if(entries.cbegin(), entries.cend(), [&entry](const SerialPortEntry &other) {
                                   return other.vendorProduct == entry.vendorProduct &&
                                          other.serialNumber == entry.serialNumber;
                               }) > 1;
    }
}

bool processAlive(qint64 pid)
{
#ifdef Q_OS_UNIX
    // To kill, 0 and negative numbers mean process groups, and a number too large for pid_t would
    // be cut down to some other process, so these are refused beforehand.
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return false;
    // Signal 0 delivers nothing and only checks that the process exists. EPERM means that it does
    // exist but belongs to another user, so its lock still counts.
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
#else
    Q_UNUSED(pid);
    return false;
#endif
}

} // namespace

SerialPortCatalog::SerialPortCatalog(ComPortMap map) : SerialPortCatalog(std::move(map), {}, Roots()) {}

SerialPortCatalog::SerialPortCatalog(ComPortMap map, SystemPorts systemPorts, Roots roots)
      : m_map(std::move(map)), m_systemPorts(std::move(systemPorts)), m_roots(std::move(roots))
{
    // The function keeps its own copies of the two paths and no pointer to the catalog, so it
    // stays valid when the catalog is copied or moved.
    if (!m_systemPorts)
        m_systemPorts = [sys = m_roots.sys, dev = m_roots.dev] { return sysfsSerialPorts(sys, dev); };
}

// The reference leads to the cached map, which a later call clears and refills once the file has
// changed, so it should not be kept beyond the current use.
const QMap<int, QString> &SerialPortCatalog::namedPorts()
{
    const IniFile file(m_map.programDir() + ComPortMap::settingsFileName());
    const QByteArray stamp = fileStamp(file.fileName());
    if (stamp == m_namedStamp)
        return m_named;
    // The store names no keys, so every COM number is asked for; this runs
    // only when the file has changed.
    m_named.clear();
    for (int n = 1; n <= kHighestComNumber; ++n) {
        const QString name = file.readString(kSection, comKey(n), QString()).trimmed();
        if (!name.isEmpty())
            m_named.insert(n, name);
    }
    m_namedStamp = stamp;
    return m_named;
}

QMap<QString, QString> SerialPortCatalog::serialLinks(const QString &kind) const
{
    QMap<QString, QString> names; // device node -> link
    const QDir links(m_roots.dev + QStringLiteral("/serial/") + kind);
    // The links lead to device nodes, which are listed only with QDir::System. Sorting by name
    // makes the choice steady: when two links reach one node, the first by name is kept.
    for (const QFileInfo &link : links.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString device = link.canonicalFilePath();
        if (!device.isEmpty() && !names.contains(device))
            names.insert(device, link.absoluteFilePath());
    }
    return names;
}

bool SerialPortCatalog::lockedByLiveProcess(const QString &device) const
{
    // Qt's name for the lock: the device path after /dev/ with "/" as "_".
    QString name = device;
    if (name.startsWith(QLatin1String("/dev/")))
        name.remove(0, 5);
    name.replace(u'/', u'_');
    for (const QString &dir : m_roots.lockDirs) {
        QFile lock(dir + QStringLiteral("/LCK..") + name);
        if (!lock.open(QIODevice::ReadOnly))
            continue;
        // The first number in the file is the holder's process id (text or,
        // from old programs, a binary int; the text form is what is read).
        bool ok = false;
        // Old lock files pad the number with blanks; simplified strips them, so "      1234\n"
        // gives 1234. A lock whose process is gone does not end the search, as another directory
        // may hold a valid one.
        const qint64 pid = lock.read(64).simplified().split(' ').value(0).toLongLong(&ok);
        if (ok && processAlive(pid))
            return true;
    }
    return false;
}

QList<SerialPortEntry> SerialPortCatalog::list()
{
    QList<SerialPortEntry> entries = m_systemPorts();
    // Positions are stored, not pointers, because entries grows further down and may move its
    // elements.
    QHash<QString, qsizetype> byDevice; // device node -> entry
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QString node = resolved(entries[i].device);
        // A device that does not resolve keeps the name the system gave and is filed under that.
        if (!node.isEmpty())
            entries[i].device = node;
        byDevice.insert(entries[i].device, i);
    }

    // A name that reaches no device has no node to be filed under, so the name itself is the key.
    // If COM3 and COM7 both name an absent /dev/ttyUSB9, they share one missing entry with the
    // numbers 3 and 7.
    QHash<QString, qsizetype> missing; // name in PORTS -> entry
    const QMap<int, QString> &named = namedPorts();
    // The map is walked in rising order of COM number, so each entry's numbers are added in that
    // order.
    for (auto it = named.cbegin(); it != named.cend(); ++it) {
        const QString node = resolved(it.value());
        if (!node.isEmpty()) {
            // A device the system did not list gets an entry with only its node. Another key that
            // reaches the same node, perhaps through a different link, then adds its number to
            // that entry.
            if (!byDevice.contains(node)) {
                SerialPortEntry entry;
                entry.device = node;
                byDevice.insert(node, entries.size());
                entries << entry;
            }
            entries[byDevice.value(node)].comNumbers << it.key();
        } else {
            if (!missing.contains(it.value())) {
                SerialPortEntry entry;
                entry.device = it.value();
                entry.state = SerialPortEntry::State::Missing;
                missing.insert(it.value(), entries.size());
                entries << entry;
            }
            entries[missing.value(it.value())].comNumbers << it.key();
        }
    }

    markSharedIdentities(entries);
    const QMap<QString, QString> byId = serialLinks(QStringLiteral("by-id"));
    const QMap<QString, QString> byPath = serialLinks(QStringLiteral("by-path"));
    // The processes are walked once for the whole list, since doing it for each device would
    // repeat the costly part.
    const QSet<QString> held = devicesHeldOpen(m_roots.proc);
    static const QRegularExpression kUart(QStringLiteral("^/dev/ttyS(\\d+)$"));
    for (SerialPortEntry &entry : entries) {
        // A missing entry holds a name and no node, so there are no links, holders or default
        // number to look up, and its state must stay Missing.
        if (entry.state == SerialPortEntry::State::Missing)
            continue;
        entry.byIdName = byId.value(entry.device);
        entry.byPathName = byPath.value(entry.device);
        if (held.contains(entry.device) || lockedByLiveProcess(entry.device))
            entry.state = SerialPortEntry::State::Busy;
        // Without a key COM<n> names /dev/ttyS<n-1>.
        const QRegularExpressionMatch uart = kUart.match(entry.device);
        // /dev/ttyS0 gives COM1 and /dev/ttyS4 gives COM5, unless PORTS has a key for that number:
        // the key then decides what the number means.
        if (uart.hasMatch()) {
            bool ok = false;
            const int n = uart.captured(1).toInt(&ok) + 1;
            // toInt gives 0 for digits too large for an int, which would pass for COM1 if ok were
            // not tested.
            if (ok && n <= kHighestComNumber && !named.contains(n))
                entry.defaultComNumber = n;
        }
    }
    return entries;
}

void SerialPortCatalog::assign(int comNumber, const SerialPortEntry &entry)
{
    // Both checks come before the settings file is touched, so a refused call changes nothing.
    if (comNumber < 1 || comNumber > kHighestComNumber)
        throw Exception(QStringLiteral("COM%1: a COM number is 1 to %2").arg(comNumber).arg(kHighestComNumber));
    const QString name = entry.nameToWrite();
    if (name.isEmpty())
        throw Exception(QStringLiteral("No device chosen for COM%1").arg(comNumber));
    IniFile file(m_map.programDir() + ComPortMap::settingsFileName());
    try {
        file.writeString(kSection, comKey(comNumber), name);
    } catch (const EIniFileException &e) {
        // The same exception type is raised again, so a caller that catches EIniFileException
        // still gets it, now with the COM number and device in front of the cause.
        throw EIniFileException(
            QStringLiteral("COM%1 was not assigned to %2: %3").arg(comNumber).arg(name, e.message()));
    }
}
