/*
 * Opens a terminal device raw and moves bytes through its one descriptor, with poll() doing the
 * waiting. The constructor sets that descriptor; if the open fails it stays negative, and write()
 * and read() then do nothing.
 */
#include "slaveline.h"

#include <QElapsedTimer>

#include <asm/termbits.h>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

SlaveLine::SlaveLine(const QString &path)
{
    // O_NOCTTY keeps the device from becoming the process's controlling terminal; O_NONBLOCK
    // leaves the waiting to poll().
    m_fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0)
        return;
    termios2 t{};
    if (ioctl(m_fd, TCGETS2, &t) == 0) {
        t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
        t.c_oflag &= ~OPOST;
        t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        t.c_cflag &= ~(CSIZE | PARENB);
        t.c_cflag |= CS8 | CREAD | CLOCAL;
        ioctl(m_fd, TCSETS2, &t);
    }
}

SlaveLine::~SlaveLine()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool SlaveLine::setBaud(int baud)
{
    termios2 t{};
    if (ioctl(m_fd, TCGETS2, &t) != 0)
        return false;
    t.c_cflag &= ~CBAUD;
    t.c_cflag |= BOTHER;
    // With BOTHER the kernel takes the speed as a plain number, so 5787 works without a Bxxx
    // constant.
    t.c_ispeed = t.c_ospeed = speed_t(baud);
    return ioctl(m_fd, TCSETS2, &t) == 0;
}

void SlaveLine::write(const QByteArray &bytes)
{
    qsizetype done = 0;
    while (m_fd >= 0 && done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno == EAGAIN) {
            // A full buffer is waited on for at most 100 ms per round, then the write is tried
            // again.
            pollfd p{m_fd, POLLOUT, 0};
            ::poll(&p, 1, 100);
        } else if (n < 0 && errno != EINTR) {
            return;
        }
    }
}

QByteArray SlaveLine::read(int atLeast, int timeoutMs)
{
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    while (m_fd >= 0 && out.size() < atLeast) {
        // The time left shrinks each round, so trickling bytes cannot stretch the bound.
        const int left = int(qMax<qint64>(0, timeoutMs - clock.elapsed()));
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, left) <= 0)
            break;
        char buf[4096];
        const ssize_t n = ::read(m_fd, buf, sizeof buf);
        if (n > 0)
            out.append(buf, n);
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            break;
    }
    return out;
}
