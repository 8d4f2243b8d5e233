#include "ports/systemppdevcalls.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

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
    // PPCLAIM waits while another driver holds the port; a signal cuts the
    // wait short, and the claim is asked for again.
    int result = -1;
    do {
        result = ::ioctl(fd, request, argument);
    } while (result < 0 && errno == EINTR);
    return result < 0 ? errno : 0;
}

void SystemPpdevCalls::closeDevice(int fd) { ::close(fd); }
