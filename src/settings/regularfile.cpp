/*
 * Opens a settings file only if it is a regular one, and reads an open handle into memory up to a
 * size limit.
 */
#include "settings/regularfile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

RegularFile openRegularFile(const QString &path)
{
    RegularFile file;
    const int handle = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (handle < 0) {
        file.result = errno == ENOENT ? RegularFile::Result::Missing : RegularFile::Result::Failed;
        return file;
    }
    struct stat st {};
    // The type is checked on the open handle, not the path, so a file swapped in under the name
    // cannot change the answer.
    if (::fstat(handle, &st) != 0 || !S_ISREG(st.st_mode)) {
        file.result = ::fstat(handle, &st) == 0 ? RegularFile::Result::NotRegular : RegularFile::Result::Failed;
        ::close(handle);
        return file;
    }
    file.result = RegularFile::Result::Opened;
    file.handle = handle;
    return file;
}

bool readWholeFile(int handle, qint64 limit, QByteArray *out)
{
    out->clear();
    // In pieces: the file is small, but nothing says it stays so.
    char piece[64 * 1024];
    qint64 offset = 0;
    for (;;) {
        const ssize_t n = ::pread(handle, piece, sizeof piece, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        offset += n;
        // Checked before the piece is kept: exactly limit bytes pass, one more fails, and out then
        // still holds the earlier pieces.
        if (offset > limit)
            return false;
        out->append(piece, qsizetype(n));
    }
}
