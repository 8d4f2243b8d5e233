#pragma once
// A lock of this program's own on one parallel port, so two copies of the
// tool (two windows, or a batch run beside a window) refuse each other with a
// message instead of the second one waiting in the kernel for the port: a
// waiting claim also holds up every other ppdev call on the machine, the
// first copy's next switch included.
//
// The lock is flock(2) on <dir>/vodrik2-parport<N>.lock, held while the port
// is claimed and let go by the kernel when the process ends, however it
// ends. The file names the holder's process id where it can be written.

#include <QString>

class ParallelPortLock {
public:
    // Takes the lock at once or raises EDeviceError naming the process that
    // holds it. dir: the lock directory (lockDirectory() on a running system).
    ParallelPortLock(const QString &dir, int number);
    ~ParallelPortLock();
    ParallelPortLock(const ParallelPortLock &) = delete;
    ParallelPortLock &operator=(const ParallelPortLock &) = delete;

    // /run/lock, which every user may write on Debian, so copies run by
    // different users meet there; $XDG_RUNTIME_DIR or /tmp where it is missing.
    static QString lockDirectory();

private:
    int m_fd = -1;
};
