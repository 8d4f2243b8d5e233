#include "portssection.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr qint64 kMaxSettingsFile = 16 * 1024 * 1024;
constexpr int kLockWaitMs = 30000;
const QByteArray kSection = QByteArrayLiteral("PORTS");
const QByteArray kUtf8Signature = QByteArrayLiteral("\xEF\xBB\xBF");

QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

// ------------------------------------------------------------ the file's lines

struct Line {
    QByteArray text; // as in the file
    QByteArray end; // its line end; empty after the last line
};

// CR CR LF, CR LF, LF and CR each end a line, as the tool reads them.
QList<Line> splitLines(const QByteArray &bytes)
{
    QList<Line> lines;
    qsizetype i = 0;
    const qsizetype n = bytes.size();
    while (i < n) {
        qsizetype end = i;
        while (end < n && bytes[end] != '\n' && bytes[end] != '\r')
            ++end;
        qsizetype next = end;
        if (bytes.mid(end, 3) == "\r\r\n")
            next += 3;
        else if (bytes.mid(end, 2) == "\r\n")
            next += 2;
        else if (end < n)
            next += 1;
        lines.append({bytes.mid(i, end - i), bytes.mid(end, next - end)});
        i = next;
    }
    return lines;
}

// Blanks are spaces and tabs; a NUL reads as one.
QByteArray trimmedBlanks(QByteArray text)
{
    text.replace('\0', ' ');
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t'))
        ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    return text.mid(begin, end - begin);
}

bool sameName(const QByteArray &a, const QByteArray &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// What a line is to a reader of the file.
struct Reading {
    enum Kind { Blank, Comment, Note, Header, BrokenHeader, Entry } kind = Note;
    QByteArray name; // of a header or an entry
};

Reading readLine(const QByteArray &text)
{
    const QByteArray t = trimmedBlanks(text);
    if (t.isEmpty())
        return {Reading::Blank, {}};
    if (t.startsWith(';') || t.startsWith('#'))
        return {Reading::Comment, {}};
    if (t.startsWith('[')) {
        const qsizetype close = t.indexOf(']');
        if (close < 0)
            return {Reading::BrokenHeader, {}};
        return {Reading::Header, trimmedBlanks(t.mid(1, close - 1))};
    }
    const qsizetype equals = t.indexOf('=');
    if (equals > 0)
        return {Reading::Entry, trimmedBlanks(t.left(equals))};
    return {Reading::Note, {}};
}

QByteArray valueOf(const QByteArray &entry)
{
    QByteArray value = trimmedBlanks(entry.mid(entry.indexOf('=') + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.mid(1, value.size() - 2);
    return value;
}

// Sets one key of section PORTS; false when the file holds it already.
bool setPortsKey(QList<Line> &lines, const QByteArray &name, const QByteArray &value)
{
    const bool quoted = !value.isEmpty() && (value.front() == ' ' || value.front() == '\t' || value.back() == ' ' ||
                                             value.back() == '\t' || (value.size() >= 2 && value.front() == '"' &&
                                                                      value.back() == '"'));
    const QByteArray stored = quoted ? '"' + value + '"' : value;
    const QByteArray fileEnd = [&] {
        for (const Line &l : lines) {
            if (!l.end.isEmpty())
                return l.end;
        }
        return QByteArrayLiteral("\n");
    }();
    // The end of the line above a new one; a last line without one gets one.
    const auto endAfter = [&](qsizetype i) {
        if (i < 0)
            return fileEnd;
        if (lines[i].end.isEmpty())
            lines[i].end = fileEnd;
        return lines[i].end;
    };

    bool inPorts = false;
    qsizetype firstHeader = -1;
    qsizetype insertAfter = -1; // the last entry or note of the section's first part
    bool inFirstPart = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const Reading r = readLine(lines[i].text);
        if (r.kind == Reading::Header || r.kind == Reading::BrokenHeader) {
            inPorts = r.kind == Reading::Header && sameName(r.name, kSection);
            inFirstPart = inPorts && firstHeader < 0;
            if (inFirstPart) {
                firstHeader = i;
                insertAfter = i;
            }
            continue;
        }
        // Blank lines and comments ahead of the next header stay with it.
        if (inFirstPart && (r.kind == Reading::Entry || r.kind == Reading::Note))
            insertAfter = i;
        if (inPorts && r.kind == Reading::Entry && sameName(r.name, name)) {
            // The first line of the name counts; the tool reads no other.
            if (valueOf(lines[i].text) == value)
                return false;
            // The name keeps its spelling, the line its end.
            const QByteArray text = lines[i].text;
            lines[i].text = trimmedBlanks(text.left(text.indexOf('='))) + '=' + stored;
            return true;
        }
    }
    if (firstHeader >= 0) {
        lines.insert(insertAfter + 1, {name + '=' + stored, endAfter(insertAfter)});
        return true;
    }
    if (!lines.isEmpty() && readLine(lines.constLast().text).kind != Reading::Blank)
        lines.append({QByteArray(), endAfter(lines.size() - 1)});
    const QByteArray end = endAfter(lines.size() - 1);
    lines.append({'[' + kSection + ']', end});
    lines.append({name + '=' + stored, end});
    return true;
}

// ---------------------------------------------------------------- the lock

std::atomic<bool> g_lockWaitAbandoned{false};

// flock within the deadline. The simulator writes once at its start, so a
// retry now and then is wait enough; SIGINT or SIGTERM ends the wait, which
// is announced on standard error (it may last half a minute).
bool lockBefore(int handle, const QDeadlineTimer &deadline, const QString &name)
{
    bool announced = false;
    while (::flock(handle, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (!announced) {
            std::fputs(qPrintable(QStringLiteral("zqx-sim: waiting for the lock on %1\n").arg(name)), stderr);
            std::fflush(stderr);
            announced = true;
        }
        if (deadline.hasExpired() || g_lockWaitAbandoned.load())
            return false;
        QThread::msleep(2);
    }
    return true;
}

// The file a name stands for: itself, or one differing only in case, its
// links followed (by their owner's or the directory owner's leave only).
QString targetOf(const QString &path)
{
    QFileInfo named(path);
    QString target = named.absoluteFilePath();
    if (!named.exists() && !named.isSymLink()) {
        const QStringList entries =
            named.dir().entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString &entry : entries) {
            if (entry.compare(named.fileName(), Qt::CaseInsensitive) == 0) {
                target = named.dir().absoluteFilePath(entry);
                break;
            }
        }
    }
    for (int hop = 0; hop < 40 && QFileInfo(target).isSymLink(); ++hop) {
        struct stat link {};
        struct stat dir {};
        if (::lstat(QFile::encodeName(target).constData(), &link) != 0 ||
            ::stat(QFile::encodeName(QFileInfo(target).absolutePath()).constData(), &dir) != 0 ||
            (link.st_uid != ::geteuid() && link.st_uid != dir.st_uid))
            return {};
        target = QDir::cleanPath(QFileInfo(target).symLinkTarget());
    }
    return target;
}

// The two locks of the settings file and its directory, released with the
// object. The directory is shared by a group: the name is resolved again
// once the lock is held, and from then on the file is reached only by its
// name in the open directory, never through a link.
class FileLocks {
public:
    ~FileLocks()
    {
        if (file >= 0)
            ::close(file);
        if (lockFile >= 0)
            ::close(lockFile);
        if (directory >= 0)
            ::close(directory);
    }
    // Empty on success, otherwise why not.
    QString take(const QString &path)
    {
        const QDeadlineTimer deadline(kLockWaitMs);
        target = targetOf(path);
        if (target.isEmpty())
            return QStringLiteral("%1 is a link of another user's; not followed").arg(path);
        const QFileInfo info(target);
        entry = QFile::encodeName(info.fileName());
        directory = ::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (directory < 0)
            return QStringLiteral("cannot open %1: %2").arg(info.absolutePath(), systemError());
        if (struct stat st{}; ::fstatat(directory, entry.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                              !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
            return QStringLiteral("%1 is not a regular file").arg(target);
        // Never through a link and never waiting: a FIFO under the lock
        // file's name would hold the simulator before its first line.
        const QString lockName = target + QStringLiteral(".lock");
        lockFile = ::openat(directory, (entry + ".lock").constData(),
                            O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
        // A directory that takes no new file goes without; whatever else
        // stands under the name is refused.
        if (lockFile < 0) {
            struct stat st {};
            if (errno == ELOOP || errno == EISDIR ||
                (::fstatat(directory, (entry + ".lock").constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                 !S_ISREG(st.st_mode)))
                return QStringLiteral("%1 is not a regular file").arg(lockName);
        }
        if (lockFile >= 0) {
            struct stat st {};
            if (::fstat(lockFile, &st) != 0 || !S_ISREG(st.st_mode))
                return QStringLiteral("%1 is not a regular file").arg(lockName);
            if (!lockBefore(lockFile, deadline, lockName))
                return waitFailed(lockName);
        }
        if (targetOf(path) != target)
            return QStringLiteral("%1 was replaced while waiting for its lock").arg(path);
        for (;;) {
            file = ::openat(directory, entry.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
            if (file < 0) {
                if (errno == ENOENT)
                    return {};
                if (errno == ELOOP)
                    return QStringLiteral("%1 is not a regular file").arg(target);
                return QStringLiteral("cannot read %1: %2").arg(target, systemError());
            }
            struct stat named {};
            if (::fstat(file, &held) != 0 || !S_ISREG(held.st_mode))
                return QStringLiteral("%1 is not a regular file").arg(target);
            if (!lockBefore(file, deadline, target))
                return waitFailed(target);
            if (::fstatat(directory, entry.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                named.st_dev == held.st_dev && named.st_ino == held.st_ino)
                return {};
            ::close(file); // replaced while we waited: lock the new one
            file = -1;
        }
    }
    // True when the name still stands for the file locked (or, with none,
    // for nothing).
    bool unchanged() const
    {
        struct stat named {};
        if (::fstatat(directory, entry.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT && file < 0;
        return file >= 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino;
    }

    QString target;
    QByteArray entry;
    int directory = -1;
    int lockFile = -1;
    int file = -1;
    struct stat held {};

private:
    static QString waitFailed(const QString &name)
    {
        if (g_lockWaitAbandoned.load())
            return QStringLiteral("stopped while waiting for the lock on %1").arg(name);
        return QStringLiteral("%1 is locked by another writer").arg(name);
    }
};

bool readAll(int handle, QByteArray *out)
{
    char piece[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(handle, piece, sizeof piece);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n == 0;
        out->append(piece, qsizetype(n));
        if (out->size() > kMaxSettingsFile)
            return false;
    }
}

bool writeAllAt(int handle, const QByteArray &data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::pwrite(handle, data.constData() + done, size_t(data.size() - done), off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// In a sticky directory a file of another user's may be written but not
// replaced: rewritten in place then, its space taken first so a full disk
// leaves it as it was.
QString rewriteInPlace(const FileLocks &locks, const QByteArray &out, const QByteArray &old)
{
    const int handle = ::openat(locks.directory, locks.entry.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (handle < 0)
        return QStringLiteral("cannot write %1: %2").arg(locks.target, systemError());
    struct stat st {};
    QString why;
    if (::fstat(handle, &st) != 0 || st.st_dev != locks.held.st_dev || st.st_ino != locks.held.st_ino) {
        why = QStringLiteral("%1 was replaced while being written").arg(locks.target);
    } else if (out.size() > old.size() &&
               (errno = ::posix_fallocate(handle, off_t(old.size()), off_t(out.size() - old.size()))) != 0) {
        why = QStringLiteral("cannot write %1: %2").arg(locks.target, systemError());
        [[maybe_unused]] const int rc = ::ftruncate(handle, off_t(old.size()));
    } else if (!writeAllAt(handle, out) || ::ftruncate(handle, off_t(out.size())) != 0 || ::fdatasync(handle) != 0) {
        why = QStringLiteral("cannot write %1: %2").arg(locks.target, systemError());
        if (writeAllAt(handle, old) && ::ftruncate(handle, off_t(old.size())) == 0)
            ::fdatasync(handle);
    }
    ::close(handle);
    return why;
}

// The new text in a new file beside the old one, renamed over it; empty on
// success, otherwise why not.
QString replaceFile(const FileLocks &locks, const QByteArray &out, const QByteArray &old)
{
    QByteArray temporary;
    int handle = -1;
    for (int attempt = 0; attempt < 100 && handle < 0; ++attempt) {
        temporary = '.' + locks.entry + '.' + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        handle = ::openat(locks.directory, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          locks.file >= 0 ? 0600 : 0666);
        if (handle < 0 && errno != EEXIST)
            break;
    }
    if (handle < 0)
        return QStringLiteral("cannot write %1: %2").arg(locks.target, systemError());
    const auto abandon = [&](const QString &why) {
        const int error = errno;
        ::close(handle);
        ::unlinkat(locks.directory, temporary.constData(), 0);
        errno = error;
        return why;
    };
    // A replacement keeps the old file's permissions.
    if ((locks.file >= 0 && ::fchmod(handle, locks.held.st_mode & 07777) != 0) || !writeAllAt(handle, out) ||
        ::fdatasync(handle) != 0)
        return abandon(QStringLiteral("cannot write %1: %2").arg(locks.target, systemError()));
    if (!locks.unchanged())
        return abandon(QStringLiteral("%1 was replaced while being written").arg(locks.target));
    if (::renameat(locks.directory, temporary.constData(), locks.directory, locks.entry.constData()) != 0) {
        const bool mayWriteInPlace = (errno == EPERM || errno == EACCES) && locks.file >= 0;
        const QString why = abandon(QStringLiteral("cannot write %1: %2").arg(locks.target, systemError()));
        return mayWriteInPlace ? rewriteInPlace(locks, out, old) : why;
    }
    ::close(handle);
    // The rename reaches the disk with the directory.
    ::fsync(locks.directory);
    return {};
}

} // namespace

bool writePortsSection(const QString &path, const PortsKeys &keys, QString *error)
{
    const auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    FileLocks locks;
    if (const QString why = locks.take(path); !why.isEmpty())
        return fail(why);
    const QString &target = locks.target;

    QByteArray old;
    if (locks.file >= 0 && !readAll(locks.file, &old))
        return fail(QStringLiteral("cannot read %1 (or it is too large to be a settings file)").arg(target));
    if (old.startsWith("\xFF\xFE") || old.startsWith("\xFE\xFF"))
        return fail(QStringLiteral("%1 is UTF-16 text; the tool cannot read it").arg(target));
    const bool utf8 = old.startsWith(kUtf8Signature);
    QList<Line> lines = splitLines(utf8 ? old.mid(kUtf8Signature.size()) : old);

    bool changed = false;
    for (const auto &[key, value] : keys) {
        QByteArray bytes = utf8 ? value.toUtf8() : value.toLatin1();
        if (!utf8 && QString::fromLatin1(bytes) != value)
            return fail(QStringLiteral("%1 holds characters the settings file cannot").arg(value));
        if (value.contains(u'\n') || value.contains(u'\r') || value.contains(QChar(0)))
            return fail(QStringLiteral("a value with a line break: %1").arg(key));
        changed = setPortsKey(lines, key.toLatin1(), bytes) || changed;
    }
    if (!changed && locks.file >= 0)
        return true;

    QByteArray out = utf8 ? kUtf8Signature : QByteArray();
    for (const Line &line : std::as_const(lines))
        out += line.text + line.end;
    if (const QString why = replaceFile(locks, out, old); !why.isEmpty())
        return fail(why);
    return true;
}

void abandonSettingsLockWait() { g_lockWaitAbandoned.store(true); }

QString portsSectionText(const PortsKeys &keys)
{
    QString text = QStringLiteral("[PORTS]\n");
    for (const auto &[key, value] : keys)
        text += key + u'=' + value + u'\n';
    return text;
}
