/*
 * Keeps copies of the program off one parallel port with an flock on a file per port. The
 * constructor opens the file, tries the lock without waiting and then writes its process id, which
 * a refused copy reads to name the holder. The open descriptor carries the lock for the object's
 * life. The file stays behind afterwards, so its presence alone does not mean the port is taken.
 */
#include "ports/parallelportlock.h"

#include "core/errors.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Opens the lock file without following a planted link. An existing file of
// another user in a sticky directory cannot be opened with O_CREAT
// (fs.protected_regular), so it is opened first as it is.
int openLockFile(const QByteArray &path)
{
    // Another copy may create the file between the two opens; O_EXCL then fails with EEXIST and
    // the next round opens that file.
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        // flock needs no write access, so a read-only descriptor still locks; only the process id
        // goes unwritten.
        if (fd < 0 && (errno == EACCES || errno == EPERM))
            fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0 || errno != ENOENT)
            return fd;
        fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

QString holderOf(int fd)
{
    char text[32] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    bool ok = false;
    // An empty file or one without a positive number gives the message without a process id.
    const qint64 pid = n > 0 ? QByteArray(text, int(n)).trimmed().toLongLong(&ok) : 0;
    return ok && pid > 0 ? QStringLiteral("another copy of vodrik2 (process %1)").arg(pid)
                         : QStringLiteral("another copy of vodrik2");
}

} // namespace

ParallelPortLock::ParallelPortLock(const QString &dir, int number)
{
    const QString path = dir + QStringLiteral("/vodrik2-parport%1.lock").arg(number);
    const QByteArray name = QFile::encodeName(path);
    m_fd = openLockFile(name);
    if (m_fd < 0)
        throw EDeviceError(QStringLiteral("parport%1: cannot open the lock file %2: %3")
                               .arg(number)
                               .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    int result = -1;
    do {
        result = ::flock(m_fd, LOCK_EX | LOCK_NB);
    } while (result < 0 && errno == EINTR);
    if (result < 0) {
        // Kept because holderOf() and close() may change errno. The destructor does not run when a
        // constructor throws, so the descriptor is closed here.
        const int error = errno;
        const QString holder = error == EWOULDBLOCK ? holderOf(m_fd) : QString();
        ::close(m_fd);
        m_fd = -1;
        if (!holder.isEmpty())
            throw EDeviceError(QStringLiteral("parport%1 is in use by %2").arg(number).arg(holder));
        throw EDeviceError(QStringLiteral("parport%1: cannot lock %2: %3")
                               .arg(number)
                               .arg(path, QString::fromLocal8Bit(std::strerror(error))));
    }
    // Say who holds it, where the file may be written.
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    // Emptied first: "42" written over "12345" would leave "42", a newline and "45", which is no
    // number. A failure here is ignored, as the lock is already held.
    if (::ftruncate(m_fd, 0) == 0)
        (void)!::pwrite(m_fd, pid.constData(), size_t(pid.size()), 0);
}

ParallelPortLock::~ParallelPortLock()
{
    if (m_fd >= 0)
        ::close(m_fd); // lets the lock go
}

QString ParallelPortLock::lockDirectory()
{
    // Copies refuse each other only when they settle on the same directory, so the order of the
    // choices matters.
    for (const QString &dir : {QStringLiteral("/run/lock"), qEnvironmentVariable("XDG_RUNTIME_DIR")}) {
        const QFileInfo info(dir);
        if (!dir.isEmpty() && info.isDir() && info.isWritable())
            return dir;
    }
    return QStringLiteral("/tmp");
}
