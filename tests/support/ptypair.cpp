/*
 * Opens a Linux pseudo-terminal, sets it raw and moves a test's bytes through the master while the
 * code under test uses the slave. The master is non-blocking, so write and read do their waiting
 * in poll. A master of -1 stands for a pair that failed to open or was closed, and both loops then
 * end at once.
 */
#include "support/ptypair.h"

#include <QElapsedTimer>

#include <asm/termbits.h>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {
void makeRaw(int fd)
{
    // termios2 holds the speeds as plain numbers, which lets slaveBaudRate report rates that have
    // no B constant.
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return;
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~(CSIZE | PARENB);
    t.c_cflag |= CS8;
    ioctl(fd, TCSETS2, &t);
}
} // namespace

PtyPair::PtyPair()
{
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_master < 0)
        return;
    if (grantpt(m_master) != 0 || unlockpt(m_master) != 0) {
        ::close(m_master);
        m_master = -1;
        return;
    }
    m_slavePath = QString::fromLocal8Bit(ptsname(m_master));
    // While this descriptor is open, the code under test can close the slave without the master
    // seeing a hangup.
    m_slaveKeep = ::open(ptsname(m_master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    makeRaw(m_master);
    if (m_slaveKeep >= 0)
        makeRaw(m_slaveKeep);
}

PtyPair::~PtyPair()
{
    closeMaster();
    if (m_slaveKeep >= 0)
        ::close(m_slaveKeep);
}

void PtyPair::closeMaster()
{
    if (m_master >= 0)
        ::close(m_master);
    // The destructor closes again, so without the -1 it could close a descriptor number that has
    // since been reused.
    m_master = -1;
}

void PtyPair::write(const QByteArray &bytes)
{
    qsizetype done = 0;
    while (m_master >= 0 && done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno == EAGAIN) {
            // The terminal's buffer is full until the slave end reads, so wait for room and then
            // send the rest from `done`.
            pollfd p{m_master, POLLOUT, 0};
            ::poll(&p, 1, 100);
        } else if (n < 0 && errno != EINTR) {
            return;
        }
    }
}

QByteArray PtyPair::read(int atLeast, int timeoutMs)
{
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    while (m_master >= 0 && out.size() < atLeast) {
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0)
            break;
        pollfd p{m_master, POLLIN, 0};
        // A timeout or an interrupted poll goes back to the clock, which decides whether to go on.
        if (::poll(&p, 1, int(left)) <= 0)
            continue;
        char buf[4096];
        // One read takes up to 4096 bytes, so the result can be longer than atLeast; after a
        // timeout it holds whatever came.
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n > 0)
            out.append(buf, n);
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            break;
    }
    return out;
}

int PtyPair::slaveBaudRate() const
{
    struct termios2 t {};
    if (m_slaveKeep < 0 || ioctl(m_slaveKeep, TCGETS2, &t) != 0)
        return -1;
    return int(t.c_ospeed);
}

bool PtyPair::waitForSlaveInput(int count, int timeoutMs) const
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        int queued = 0;
        if (m_slaveKeep < 0 || ioctl(m_slaveKeep, FIONREAD, &queued) != 0)
            return false;
        if (queued >= count)
            return true;
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0)
            return false;
        // Readable once the first bytes are in; the rest follow at once.
        pollfd p{m_slaveKeep, POLLIN, 0};
        if (queued == 0)
            ::poll(&p, 1, int(left));
    }
}
