#include "settings/settingsfilelock.h"

#include "settings/regularfile.h"

#include <QFile>
#include <QFileInfo>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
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

SettingsFileLock::SettingsFileLock(const QString &target, std::chrono::milliseconds maxWait)
{
    const Clock::time_point deadline = Clock::now() + maxWait;
    // No lock file beside what is no settings file at all (checked again,
    // without a race, once the file is open).
    if (const QFileInfo info(target); info.exists() && !info.isFile()) {
        m_state = State::NotRegular;
        return;
    }
    // Never through a link: a link planted under the lock file's name must not
    // make us create a file elsewhere.
    m_lockFile = ::open(QFile::encodeName(lockFileName(target)).constData(),
                        O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (m_lockFile >= 0 && !lockBefore(m_lockFile, deadline)) {
        m_state = State::TimedOut;
        return;
    }
    m_state = lockFile(target, deadline);
}

SettingsFileLock::~SettingsFileLock()
{
    // Closing the last descriptor of each releases its lock.
    if (m_file >= 0)
        ::close(m_file);
    if (m_lockFile >= 0)
        ::close(m_lockFile);
}

SettingsFileLock::State SettingsFileLock::lockFile(const QString &target, Clock::time_point deadline)
{
    for (;;) {
        const RegularFile file = openRegularFile(target);
        switch (file.result) {
        case RegularFile::Result::Missing:
            return State::Locked; // the lock file alone guards its creation
        case RegularFile::Result::NotRegular:
            return State::NotRegular;
        case RegularFile::Result::Failed:
            return State::Failed;
        case RegularFile::Result::Opened:
            break;
        }
        if (!lockBefore(file.handle, deadline)) {
            ::close(file.handle);
            return State::TimedOut;
        }
        const FileIdentity locked = [&] {
            // Of the descriptor: the file the lock is on.
            QFile f;
            f.open(file.handle, QIODevice::ReadOnly, QFileDevice::DontCloseHandle);
            return FileIdentity::ofOpenFile(f);
        }();
        const FileIdentity named = FileIdentity::ofName(target);
        if (locked.exists && named.exists && locked.device == named.device && locked.inode == named.inode) {
            m_file = file.handle;
            m_identity = locked;
            return State::Locked;
        }
        // Replaced while we waited: the lock is on a file nobody reads any more.
        ::close(file.handle);
        if (Clock::now() >= deadline)
            return State::TimedOut;
    }
}
