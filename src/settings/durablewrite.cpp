#include "settings/durablewrite.h"

#include "core/filesync.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The files this process wrote or flushed, as they were then; one entry per
// name (the tool writes two files at most).
class DurableFiles {
public:
    struct State {
        FileIdentity identity;
        QByteArray digest;
    };
    bool contains(const QString &fileName, const State &state)
    {
        const QMutexLocker lock(&m_mutex);
        const auto it = m_files.constFind(fileName);
        return state.identity.exists && it != m_files.constEnd() && it->identity == state.identity &&
               it->digest == state.digest;
    }
    void insert(const QString &fileName, const State &state)
    {
        const QMutexLocker lock(&m_mutex);
        m_files.insert(fileName, state);
    }

private:
    QMutex m_mutex;
    QHash<QString, State> m_files;
};

DurableFiles &durableFiles()
{
    static DurableFiles files;
    return files;
}

QByteArray digestOf(const QByteArray &contents) { return QCryptographicHash::hash(contents, QCryptographicHash::Sha256); }

std::function<void(const QString &)> &directorySyncObserver()
{
    static std::function<void(const QString &)> observer;
    return observer;
}

bool syncHandle(int handle) { return syncFileData(handle) == 0; }

// Makes a rename in the directory durable. Some file systems cannot sync a
// directory; the file's own content is already on disk then.
void syncDirectory(int directory, const QString &target)
{
    if (directorySyncObserver())
        directorySyncObserver()(QFileInfo(target).absolutePath());
    ::fsync(directory);
}

// A new file beside the target, by a name nobody else made: -1 when the
// directory takes none. mode: the old file's, or -1 for a new one's.
int createTemporary(int directory, const QByteArray &entry, int mode, QByteArray *name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        *name = '.' + entry + '.' + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        const int handle = ::openat(directory, name->constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                    mode < 0 ? 0666 : 0600);
        if (handle >= 0) {
            // The old file's permissions, as a replacement should keep them.
            if (mode >= 0 && ::fchmod(handle, mode_t(mode)) != 0) {
                ::close(handle);
                ::unlinkat(directory, name->constData(), 0);
                return -1;
            }
            return handle;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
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

WriteResult replaceInPlace(int directory, const QByteArray &entry, const QString &target, const QByteArray &data,
                           const QByteArray &old, const FileIdentity &expected)
{
    if (!expected.exists)
        return {};
    const int handle = ::openat(directory, entry.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (handle < 0)
        return {};
    const auto done = [handle](WriteResult result) {
        ::close(handle);
        return result;
    };
    if (FileIdentity::ofHandle(handle) != expected)
        return done({WriteOutcome::ChangedMeanwhile, {}});
    // The space first: on a full disk (or past the process's file size limit)
    // the file is left as it was.
    if (data.size() > old.size() && ::posix_fallocate(handle, off_t(old.size()), off_t(data.size() - old.size())) != 0) {
        // Nothing was written yet: only the length may have grown.
        [[maybe_unused]] const int rc = ::ftruncate(handle, off_t(old.size()));
        return done({});
    }
    if (!writeAllAt(handle, data) || ::ftruncate(handle, off_t(data.size())) != 0 || !syncHandle(handle)) {
        // A device that failed half way gets the old text back, as far as it
        // takes it.
        if (writeAllAt(handle, old) && ::ftruncate(handle, off_t(old.size())) == 0)
            syncHandle(handle);
        return done({});
    }
    const FileIdentity written = FileIdentity::ofHandle(handle);
    durableFiles().insert(target, {written, digestOf(data)});
    return done({WriteOutcome::Written, written});
}

} // namespace

WriteResult writeDurably(int directory, const QByteArray &entry, const QString &target, const QByteArray &data,
                         const QByteArray &old, const FileIdentity &expected,
                         const std::function<void()> &beforeReplace)
{
    int mode = -1;
    if (expected.exists) {
        struct stat st {};
        if (::fstatat(directory, entry.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return {WriteOutcome::ChangedMeanwhile, {}};
        mode = int(st.st_mode & 07777);
    }
    QByteArray temporary;
    const int out = createTemporary(directory, entry, mode, &temporary);
    if (out < 0) {
        if (beforeReplace)
            beforeReplace();
        return replaceInPlace(directory, entry, target, data, old, expected);
    }
    const auto abandon = [&](WriteResult result) {
        ::close(out);
        ::unlinkat(directory, temporary.constData(), 0);
        return result;
    };
    if (!writeAllAt(out, data) || !syncHandle(out))
        return abandon({});
    const FileIdentity written = FileIdentity::ofHandle(out);
    if (beforeReplace)
        beforeReplace();
    if (FileIdentity::ofEntry(directory, entry) != expected)
        return abandon({WriteOutcome::ChangedMeanwhile, {}});
    if (::renameat(directory, temporary.constData(), directory, entry.constData()) != 0) {
        // A sticky directory keeps others from replacing a file that is not
        // theirs, while they may still write it.
        if (errno != EPERM && errno != EACCES)
            return abandon({});
        abandon({});
        return replaceInPlace(directory, entry, target, data, old, expected);
    }
    ::close(out);
    syncDirectory(directory, target);
    durableFiles().insert(target, {written, digestOf(data)});
    return {WriteOutcome::Written, written};
}

WriteOutcome syncToDisk(const QString &target, int handle, const FileIdentity &identity, const QByteArray &contents)
{
    const DurableFiles::State state{identity, digestOf(contents)};
    if (durableFiles().contains(target, state))
        return WriteOutcome::Written;
    if (handle < 0 || !syncHandle(handle))
        return WriteOutcome::Failed;
    durableFiles().insert(target, state);
    return WriteOutcome::Written;
}

void setDirectorySyncObserver(std::function<void(const QString &)> observer)
{
    directorySyncObserver() = std::move(observer);
}
