/*
 * Words the answer to who holds a serial device, using two searches in a fixed order. Lock files
 * come first, and the first one naming a live process settles it, so one process is reported.
 * Without such a lock, the open descriptors of the processes under procRoot are compared with the
 * device, which may give several. Both searches pass process numbers through the same formatter.
 * Nothing is kept between calls, so the answer is a snapshot and a holder may be gone when it is
 * read.
 */
#include "ports/portholder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
QString commandOf(const QString &procRoot, qint64 pid)
{
    QFile comm(QStringLiteral("%1/%2/comm").arg(procRoot).arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(comm.readLine(256)).trimmed();
}

// Takes the name a lock file gave or else asks procRoot. A process whose comm cannot be read, for
// instance because it has just ended, is still reported by its bare number: "1234" instead of
// "1234 (minicom)".
QString describe(const QString &procRoot, qint64 pid, QString name)
{
    if (name.isEmpty())
        name = commandOf(procRoot, pid);
    return name.isEmpty() ? QString::number(pid) : QStringLiteral("%1 (%2)").arg(pid).arg(name);
}

// "/dev/ttyUSB0" -> "LCK..ttyUSB0", "/dev/pts/3" -> "LCK..pts_3".
QString lockFileName(const QString &device)
{
    QString name = device;
    if (name.startsWith(QLatin1String("/dev/")))
        name.remove(0, 5);
    name.replace(u'/', u'_');
    return QStringLiteral("LCK..") + name;
}

// The lock file's process, if it names a live one: its first line is the
// process number (as text, UUCP style), the second the program's name.
QString fromLockFile(const QString &device, const QStringList &lockDirs, const QString &procRoot)
{
    for (const QString &dir : lockDirs) {
        QFile lock(QDir(dir).filePath(lockFileName(device)));
        if (!lock.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = lock.read(4096).split('\n');
        bool ok = false;
        const qint64 pid = lines.value(0).trimmed().toLongLong(&ok);
        // A process counts as live while its directory exists under procRoot. A lock left by a
        // dead one, or a first line that is no positive number, sends the search on to the next
        // directory.
        if (!ok || pid <= 0 || !QFileInfo::exists(QStringLiteral("%1/%2").arg(procRoot).arg(pid)))
            continue;
        return describe(procRoot, pid, QString::fromLocal8Bit(lines.value(1).trimmed()));
    }
    return {};
}

QStringList fromOpenFiles(const QString &device, const QString &procRoot)
{
    // The descriptor links are compared as resolved paths, so a by-id link has to be resolved
    // first. An empty result must not reach the comparison, since symLinkTarget is also empty for
    // an entry that is no link.
    const QString target = QFileInfo(device).canonicalFilePath();
    if (target.isEmpty())
        return {};
    const qint64 self = QCoreApplication::applicationPid();
    QStringList holders;
    const QStringList pids = QDir(procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : pids) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok || pid == self)
            continue;
        const QDir fds(QStringLiteral("%1/%2/fd").arg(procRoot, entry));
        // QDir::System is needed because the links lead to device nodes, which QDir::Files alone
        // leaves out.
        for (const QFileInfo &fd : fds.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
            if (fd.symLinkTarget() == target) {
                holders.append(describe(procRoot, pid, {}));
                // One match is enough: a process with the device open on several descriptors is
                // named once.
                break;
            }
        }
    }
    return holders;
}
} // namespace

QString portHolder(const QString &device, const QStringList &lockDirs, const QString &procRoot)
{
    if (const QString locked = fromLockFile(device, lockDirs, procRoot); !locked.isEmpty())
        return QStringLiteral("held by process ") + locked;
    const QStringList holders = fromOpenFiles(device, procRoot);
    if (holders.isEmpty())
        return {};
    return (holders.size() == 1 ? QStringLiteral("held by process ") : QStringLiteral("held by processes ")) +
           holders.join(QLatin1String(", "));
}

QString portHolder(const QString &device)
{
    // Where the serial library and the other programs put their locks.
    static const QStringList lockDirs{
        QStringLiteral("/var/lock"),         QStringLiteral("/etc/locks"), QStringLiteral("/var/spool/locks"),
        QStringLiteral("/var/spool/uucp"),   QStringLiteral("/tmp"),       QStringLiteral("/var/tmp"),
        QStringLiteral("/var/lock/lockdev"), QStringLiteral("/run/lock")};
    return portHolder(device, lockDirs, QStringLiteral("/proc"));
}
