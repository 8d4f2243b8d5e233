/*
 * Queries the driver behind an open descriptor, by ioctl here or through the shared termios
 * helpers. No state is kept, and the descriptor stays the caller's to close. Outside Linux the two
 * ioctl calls answer as a refusing driver would.
 */
#include "ports/linuxseriallineioctls.h"

#include "ports/termios2rate.h"
#include "ports/termiosmarks.h"

#ifdef Q_OS_LINUX
#include <linux/serial.h>
#include <sys/ioctl.h>
#endif

bool LinuxSerialLineIoctls::requestLowLatency(int fd)
{
#ifdef Q_OS_LINUX
    serial_struct info{};
    if (::ioctl(fd, TIOCGSERIAL, &info) != 0)
        return false;
    if (info.flags & ASYNC_LOW_LATENCY)
        return true;
    // Everything else goes back as read: the port's owner may change only
    // the user flags, and low latency is one of them.
    info.flags |= ASYNC_LOW_LATENCY;
    return ::ioctl(fd, TIOCSSERIAL, &info) == 0;
#else
    Q_UNUSED(fd);
    return false;
#endif
}

LineCounters LinuxSerialLineIoctls::readCounters(int fd)
{
#ifdef Q_OS_LINUX
    serial_icounter_struct counts{};
    if (::ioctl(fd, TIOCGICOUNT, &counts) != 0)
        return {};
    // The kernel's fields are signed: through uint32_t a count past 2147483647 stays positive, so
    // -1 becomes 4294967295. marked is left at 0, as the driver has no such count.
    return {true,
            std::uint32_t(counts.frame),
            std::uint32_t(counts.parity),
            std::uint32_t(counts.overrun),
            std::uint32_t(counts.brk),
            std::uint32_t(counts.buf_overrun)};
#else
    Q_UNUSED(fd);
    return {};
#endif
}

bool LinuxSerialLineIoctls::markLineErrors(int fd) { return markLineErrorsOn(fd); }

std::optional<int> LinuxSerialLineIoctls::readLineRate(int fd) { return readOutputRate(fd); }
