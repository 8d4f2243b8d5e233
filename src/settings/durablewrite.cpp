#include "settings/durablewrite.h"

#include "core/filesync.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSaveFile>

#include <cerrno>
#include <fcntl.h>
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
void syncDirectoryOf(const QString &target)
{
    const QString directory = QFileInfo(target).absolutePath();
    if (directorySyncObserver())
        directorySyncObserver()(directory);
    const int dir = ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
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

WriteResult replaceInPlace(const QString &target, const QByteArray &data, const QByteArray &old,
                           const FileIdentity &expected)
{
    if (!expected.exists)
        return {};
    QFile file(target);
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        return {};
    if (FileIdentity::ofOpenFile(file) != expected)
        return {WriteOutcome::ChangedMeanwhile, {}};
    const int handle = file.handle();
    // The space first: on a full disk (or past the process's file size limit)
    // the file is left as it was.
    if (data.size() > old.size() && ::posix_fallocate(handle, off_t(old.size()), off_t(data.size() - old.size())) != 0) {
        // Nothing was written yet: only the length may have grown.
        [[maybe_unused]] const int rc = ::ftruncate(handle, off_t(old.size()));
        return {};
    }
    if (!writeAllAt(handle, data) || ::ftruncate(handle, off_t(data.size())) != 0 || !syncHandle(handle)) {
        // A device that failed half way gets the old text back, as far as it
        // takes it.
        if (writeAllAt(handle, old) && ::ftruncate(handle, off_t(old.size())) == 0)
            syncHandle(handle);
        return {};
    }
    const FileIdentity written = FileIdentity::ofOpenFile(file);
    durableFiles().insert(target, {written, digestOf(data)});
    return {WriteOutcome::Written, written};
}

} // namespace

WriteResult writeDurably(const QString &target, const QByteArray &data, const QByteArray &old,
                         const FileIdentity &expected, const std::function<void()> &beforeReplace)
{
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) {
        if (beforeReplace)
            beforeReplace();
        return replaceInPlace(target, data, old, expected);
    }
    if (out.write(data) != data.size() || !out.flush() || !syncHandle(out.handle()))
        return {};
    const FileIdentity written = FileIdentity::ofOpenFile(out);
    if (beforeReplace)
        beforeReplace();
    if (FileIdentity::ofName(target) != expected) {
        out.cancelWriting();
        return {WriteOutcome::ChangedMeanwhile, {}};
    }
    if (!out.commit())
        return {};
    syncDirectoryOf(target);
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
