#include "settings/settingsfilelock.h"

#include "settings/settingsfiletarget.h"

#include <QFile>
#include <QFileInfo>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// flock(LOCK_EX) waiting until the deadline at most. The wait itself happens
// in the kernel, on a thread of its own: queued there, a waiter gets the lock
// when the holder lets go, where a retry loop would keep missing the short
// moment between two writes of a busy writer. A wait given up leaves that
// thread to release the lock once it gets it.
bool lockBefore(int handle, Clock::time_point deadline)
{
    if (::flock(handle, LOCK_EX | LOCK_NB) == 0)
        return true;
    if (errno != EWOULDBLOCK)
        return false;
    struct Wait {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        bool locked = false;
        bool abandoned = false;
    };
    auto wait = std::make_shared<Wait>();
    // The same open file description: a lock taken through it is ours.
    const int waiting = ::fcntl(handle, F_DUPFD_CLOEXEC, 0);
    if (waiting < 0)
        return false;
    std::thread([wait, waiting] {
        int rc = 0;
        do {
            rc = ::flock(waiting, LOCK_EX);
        } while (rc != 0 && errno == EINTR);
        const std::lock_guard guard(wait->mutex);
        wait->finished = true;
        wait->locked = rc == 0;
        if (wait->abandoned && rc == 0)
            ::flock(waiting, LOCK_UN);
        ::close(waiting);
        wait->done.notify_all();
    }).detach();
    std::unique_lock guard(wait->mutex);
    if (wait->done.wait_until(guard, deadline, [&] { return wait->finished; }))
        return wait->locked;
    wait->abandoned = true;
    return false;
}

} // namespace

SettingsFileLock::SettingsFileLock(const QString &fileName, std::chrono::milliseconds maxWait)
{
    m_state = lockAll(fileName, Clock::now() + maxWait);
    if (m_state == State::LockNotRegular)
        std::fprintf(stderr, "vodrik2: %s is not a regular file; settings not written\n",
                     qPrintable(lockFileName(m_target)));
}

SettingsFileLock::~SettingsFileLock()
{
    // Closing the last descriptor of each releases its lock.
    if (m_file >= 0)
        ::close(m_file);
    if (m_lockFile >= 0)
        ::close(m_lockFile);
    if (m_directory >= 0)
        ::close(m_directory);
}

SettingsFileLock::State SettingsFileLock::lockAll(const QString &fileName, Clock::time_point deadline)
{
    m_target = settingsFileTarget(fileName);
    if (m_target.isEmpty())
        return State::Failed; // a link nobody trusted leads there
    const QFileInfo target(m_target);
    m_entry = QFile::encodeName(target.fileName());
    m_directory = ::open(QFile::encodeName(target.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_directory < 0)
        return State::Failed;
    // No lock file beside what is no settings file at all (checked again,
    // without a race, once the file is open).
    if (struct stat st{}; ::fstatat(m_directory, m_entry.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                          !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
        return State::NotRegular;
    // Never through a link, never waiting on a FIFO: a link planted under the
    // lock file's name must not make us create a file elsewhere, and a FIFO
    // would hold the window before it ever shows.
    m_lockFile = ::openat(m_directory, (m_entry + ".lock").constData(),
                          O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (m_lockFile < 0) {
        // A directory that takes no new file goes without; whatever else
        // stands under the name is refused.
        if (struct stat st {}; errno == ELOOP || errno == EISDIR ||
                              (::fstatat(m_directory, (m_entry + ".lock").constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                               !S_ISREG(st.st_mode)))
            return State::LockNotRegular;
    } else {
        struct stat st {};
        if (::fstat(m_lockFile, &st) != 0 || !S_ISREG(st.st_mode))
            return State::LockNotRegular;
        if (!lockBefore(m_lockFile, deadline))
            return State::TimedOut;
    }
    // Whatever the name stands for now is what gets written: a link put
    // there while we waited is judged like any other.
    if (settingsFileTarget(fileName) != m_target)
        return State::Failed;
    return lockFile(deadline);
}

SettingsFileLock::State SettingsFileLock::lockFile(Clock::time_point deadline)
{
    for (;;) {
        const int handle = ::openat(m_directory, m_entry.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (handle < 0) {
            if (errno == ENOENT)
                return State::Locked; // the lock file alone guards its creation
            return errno == ELOOP ? State::NotRegular : State::Failed;
        }
        const FileIdentity locked = FileIdentity::ofHandle(handle);
        struct stat st {};
        if (::fstat(handle, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(handle);
            return State::NotRegular;
        }
        if (!lockBefore(handle, deadline)) {
            ::close(handle);
            return State::TimedOut;
        }
        const FileIdentity named = FileIdentity::ofEntry(m_directory, m_entry);
        if (locked.exists && named.exists && locked.device == named.device && locked.inode == named.inode) {
            m_file = handle;
            m_identity = FileIdentity::ofHandle(handle);
            return State::Locked;
        }
        // Replaced while we waited: the lock is on a file nobody reads any more.
        ::close(handle);
        if (Clock::now() >= deadline)
            return State::TimedOut;
    }
}
