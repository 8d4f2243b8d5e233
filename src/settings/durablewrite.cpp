#include "settings/durablewrite.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// The files this process wrote or flushed, as they were then; one entry per
// name (the tool writes two files at most).
class DurableFiles {
public:
    bool contains(const QString &fileName, const FileIdentity &identity)
    {
        const QMutexLocker lock(&m_mutex);
        const auto it = m_files.constFind(fileName);
        return identity.exists && it != m_files.constEnd() && *it == identity;
    }
    void insert(const QString &fileName, const FileIdentity &identity)
    {
        const QMutexLocker lock(&m_mutex);
        m_files.insert(fileName, identity);
    }

private:
    QMutex m_mutex;
    QHash<QString, FileIdentity> m_files;
};

DurableFiles &durableFiles()
{
    static DurableFiles files;
    return files;
}

bool syncHandle(int handle)
{
#if defined(Q_OS_LINUX)
    return ::fdatasync(handle) == 0;
#elif defined(Q_OS_UNIX)
    return ::fsync(handle) == 0;
#else
    Q_UNUSED(handle);
    return true;
#endif
}

// Makes a rename in the directory durable. Some file systems cannot sync a
// directory; the file's own content is already on disk then.
void syncDirectoryOf(const QString &fileName)
{
#ifdef Q_OS_UNIX
    const int dir =
        ::open(QFile::encodeName(QFileInfo(fileName).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
#else
    Q_UNUSED(fileName);
#endif
}

WriteResult replaceInPlace(const QString &fileName, const QByteArray &data, const FileIdentity &expected)
{
    if (!expected.exists)
        return {};
    QFile file(fileName);
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        return {};
    if (FileIdentity::ofOpenFile(file) != expected)
        return {WriteOutcome::ChangedMeanwhile, {}};
    // Written before it is cut to length: a crash between the two leaves the
    // new lines followed by old ones, never a file without the new value.
    if (!file.seek(0) || file.write(data) != data.size() || !file.resize(data.size()) || !file.flush() ||
        !syncHandle(file.handle()))
        return {};
    const FileIdentity written = FileIdentity::ofOpenFile(file);
    durableFiles().insert(fileName, written);
    return {WriteOutcome::Written, written};
}

} // namespace

WriteResult writeDurably(const QString &fileName, const QByteArray &data, const FileIdentity &expected,
                         const std::function<void()> &beforeReplace)
{
    QSaveFile out(fileName);
    if (!out.open(QIODevice::WriteOnly)) {
        if (beforeReplace)
            beforeReplace();
        return replaceInPlace(fileName, data, expected);
    }
    if (out.write(data) != data.size() || !out.flush() || !syncHandle(out.handle()))
        return {};
    const FileIdentity written = FileIdentity::ofOpenFile(out);
    if (beforeReplace)
        beforeReplace();
    if (FileIdentity::ofName(fileName) != expected) {
        out.cancelWriting();
        return {WriteOutcome::ChangedMeanwhile, {}};
    }
    if (!out.commit())
        return {};
    syncDirectoryOf(fileName);
    durableFiles().insert(fileName, written);
    return {WriteOutcome::Written, written};
}

WriteOutcome syncToDisk(const QString &fileName, const FileIdentity &expected)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return WriteOutcome::Failed;
    if (FileIdentity::ofOpenFile(file) != expected)
        return WriteOutcome::ChangedMeanwhile;
    if (durableFiles().contains(fileName, expected))
        return WriteOutcome::Written;
    if (!syncHandle(file.handle()))
        return WriteOutcome::Failed;
    durableFiles().insert(fileName, expected);
    return WriteOutcome::Written;
}
