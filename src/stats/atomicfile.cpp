/*
 * Creates a temporary file beside the target, gives it its mode, contents and a flush through one
 * descriptor, and renames it over the target once that descriptor is closed. The order matters:
 * the data must be on the disk before the rename makes it visible under the target's name. Each
 * failing step after the creation unlinks the temporary file and returns a message built from the
 * errno of that step.
 */
#include "stats/atomicfile.h"

#include "core/filesync.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString failure(const QString &path, const QString &what, int error)
{
    return QStringLiteral("%1: %2: %3").arg(path, what, QString::fromLocal8Bit(std::strerror(error)));
}

} // namespace

bool writeAll(int fd, const QByteArray &contents)
{
    const char *data = contents.constData();
    qsizetype left = contents.size();
    while (left > 0) {
        // A write may take only part of the data: of 10 bytes with 4 taken, the next round starts
        // at the fifth byte with 6 left.
        const ssize_t written = ::write(fd, data, std::size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

QString writeFileAtomically(const QString &path, const QByteArray &contents)
{
    const QFileInfo target(path);
    const QString directory = target.absolutePath();
    // Built in the target's own directory because a rename cannot cross file systems. mkostemp
    // overwrites the six X characters in this array, so it holds the real name from then on.
    QByteArray temporary = QFile::encodeName(directory + u'/' + u'.' + target.fileName() + QStringLiteral(".XXXXXX"));
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return failure(path, QStringLiteral("cannot create a temporary file"), errno);

    const auto abandon = [&](const QString &what) {
        // Saved first, since close and unlink may overwrite errno. Only for failures while fd is
        // still open.
        const int error = errno;
        ::close(fd);
        ::unlink(temporary.constData());
        return failure(path, what, error);
    };
    // mkostemp makes it private; a record is for the bench to read, and a
    // file replaced keeps the mode it had.
    struct stat old {};
    // lstat does not follow a symbolic link, so a link at the target counts as no regular file:
    // the new file gets 0644 and the rename replaces the link itself.
    const bool replacing =
        ::lstat(QFile::encodeName(target.absoluteFilePath()).constData(), &old) == 0 && S_ISREG(old.st_mode);
    if (::fchmod(fd, replacing ? old.st_mode & 07777 : 0644) != 0)
        return abandon(QStringLiteral("cannot set the permissions"));
    if (!writeAll(fd, contents))
        return abandon(QStringLiteral("cannot write"));
    if (syncFile(fd) != 0)
        return abandon(QStringLiteral("cannot flush to the disk"));
    // A delayed write error can surface here. abandon is not used, as it would close the
    // descriptor a second time.
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        return failure(path, QStringLiteral("cannot write"), error);
    }
    if (::rename(temporary.constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        return failure(path, QStringLiteral("cannot replace"), error);
    }
    // The rename itself reaches the disk with the directory.
    const int dirFd = ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return {};
}
