/*
 * Captures a file's state so that two moments can be compared for a replacement or an edit. On
 * Unix a single stat call fills each identity; elsewhere QFileInfo does. A failed lookup gives the
 * default identity, so two failures compare equal.
 */
#include "settings/fileidentity.h"

#include <QFile>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#else
#include <QDateTime>
#include <QFileInfo>
#endif

#ifdef Q_OS_UNIX
namespace {

FileIdentity fromStat(const struct stat &st)
{
    FileIdentity id;
    id.exists = true;
    id.device = quint64(st.st_dev);
    id.inode = quint64(st.st_ino);
    id.size = qint64(st.st_size);
    // The seconds are widened to 64 bits before the multiplication, which would overflow 32 bits.
    id.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return id;
}

} // namespace

FileIdentity FileIdentity::ofName(const QString &fileName)
{
    struct stat st {};
    if (::stat(QFile::encodeName(fileName).constData(), &st) != 0)
        return {};
    return fromStat(st);
}

FileIdentity FileIdentity::ofOpenFile(const QFileDevice &file) { return ofHandle(file.handle()); }

FileIdentity FileIdentity::ofHandle(int handle)
{
    struct stat st {};
    if (handle < 0 || ::fstat(handle, &st) != 0)
        return {};
    return fromStat(st);
}

FileIdentity FileIdentity::ofEntry(int directory, const QByteArray &name)
{
    struct stat st {};
    // A link is not followed, so one put in the file's place shows its own inode and compares
    // unequal.
    if (::fstatat(directory, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return {};
    return fromStat(st);
}
#else
// Without inode numbers: size and modification time (milliseconds) only.
FileIdentity FileIdentity::ofName(const QString &fileName)
{
    const QFileInfo info(fileName);
    if (!info.exists())
        return {};
    FileIdentity id;
    id.exists = true;
    id.size = info.size();
    // Scaled to nanoseconds to fit the field; device and inode stay 0.
    id.modifiedNs = info.lastModified().toMSecsSinceEpoch() * 1000000;
    return id;
}

FileIdentity FileIdentity::ofOpenFile(const QFileDevice &file) { return ofName(file.fileName()); }
#endif
