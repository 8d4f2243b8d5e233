#pragma once
// Watches the file syncs the code under test makes (core/filesync.h) for as
// long as it lives: for each, the file flushed (its inode and whole contents
// then) and the inode the watched name stood for at that moment, so a test
// can tell a new file flushed before it was renamed into place from one
// flushed after, or from the old file rewritten in place. It can fail every
// sync instead, as a failing disk would.

#include "core/filesync.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// The inode a name stands for now; 0 when it names nothing.
inline quint64 inodeOf(const QString &name)
{
    struct stat st {};
    return ::stat(QFile::encodeName(name).constData(), &st) == 0 ? quint64(st.st_ino) : 0;
}

class SyncWatch {
public:
    struct Sync {
        quint64 inode = 0;
        QByteArray contents;
        quint64 nameInode = 0;
    };

    explicit SyncWatch(const QString &name, bool failEach = false)
    {
        setFileSyncCall([this, name, failEach](int fd, bool dataOnly) {
            Sync seen;
            struct stat st {};
            if (::fstat(fd, &st) == 0)
                seen.inode = quint64(st.st_ino);
            // Through a descriptor of its own: the writer's may be write-only.
            QFile flushed(QStringLiteral("/proc/self/fd/%1").arg(fd));
            if (flushed.open(QIODevice::ReadOnly))
                seen.contents = flushed.readAll();
            seen.nameInode = inodeOf(name);
            syncs.push_back(seen);
            if (failEach) {
                errno = EIO;
                return -1;
            }
            return dataOnly ? ::fdatasync(fd) : ::fsync(fd);
        });
    }
    ~SyncWatch() { setFileSyncCall({}); }
    SyncWatch(const SyncWatch &) = delete;
    SyncWatch &operator=(const SyncWatch &) = delete;

    // The syncs of files whose contents were `contents`.
    std::vector<Sync> of(const QByteArray &contents) const
    {
        std::vector<Sync> found;
        for (const Sync &s : syncs)
            if (s.contents == contents)
                found.push_back(s);
        return found;
    }

    std::vector<Sync> syncs;
};
