#pragma once
// Which file a name stands for at one moment, and in which state: device,
// inode, size and modification time to the nanosecond. Two equal identities
// mean the name still holds the file that was read, unchanged (unless it was
// rewritten in place to the same size within one tick of the file system's
// clock). A missing name has the identity of "nothing".

#include <QFileDevice>
#include <QString>
#include <QtGlobal>

struct FileIdentity {
    bool exists = false;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;

    static FileIdentity ofName(const QString &fileName);
    // Of an open file: the one a read or a write went through, whatever its
    // name stands for by now.
    static FileIdentity ofOpenFile(const QFileDevice &file);
#ifdef Q_OS_UNIX
    static FileIdentity ofHandle(int handle);
    // Of the entry name in the open directory, a link taken as itself.
    static FileIdentity ofEntry(int directory, const QByteArray &name);
#endif

    bool operator==(const FileIdentity &) const = default;
};
