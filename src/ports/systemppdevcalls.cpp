#include "ports/systemppdevcalls.h"

#include "ports/boundedcall.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>
// after sys/ioctl.h, which defines the request macros it uses
#include <linux/ppdev.h>

int SystemPpdevCalls::openDevice(const QString &path)
{
    int fd = -1;
    do {
        fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    return fd >= 0 ? fd : -errno;
}

int SystemPpdevCalls::ioctl(int fd, unsigned long request, void *argument)
{
    // The register calls do not sleep interruptibly; should one return EINTR,
    // asking again is harmless. A claim is never asked again (see claim()).
    int result = -1;
    do {
        result = ::ioctl(fd, request, argument);
    } while (result < 0 && errno == EINTR && request != PPCLAIM);
    return result < 0 ? errno : 0;
}

int SystemPpdevCalls::claim(int fd)
{
    // PPCLAIM sleeps, interruptibly, while another driver or process holds
    // the port, and ppdev runs it under its one mutex, so every other ppdev
    // call on the machine waits as well. The signal after the bound ends the
    // sleep with EINTR. (A claim queued behind another process's sleeping
    // claim waits for that mutex, which no signal ends: that one is left to
    // its thread, and the caller closes the descriptor; the kernel releases
    // the port when the call returns and the file goes.)
    return callWithBound(
        [fd] {
            const int result = ::ioctl(fd, PPCLAIM, nullptr);
            return result < 0 ? errno : 0;
        },
        m_claimBound);
}

void SystemPpdevCalls::closeDevice(int fd) { ::close(fd); }
