#include "ports/ioportdevice.h"

#include "ports/deviceadvice.h"
#include "ports/portoutput.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Closes the descriptor on every way out.
struct Descriptor {
    int fd;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

void IoPortDevice::write(std::int32_t address, std::int32_t value) const
{
    if (address < 0)
        throw ioPortWriteError(m_device, address, QStringLiteral("negative address"));

    // No O_CREAT: a missing device is an error, not a new file.
    const Descriptor out{::open(QFile::encodeName(m_device).constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY)};
    if (out.fd < 0) {
        const int error = errno;
        throw ioPortWriteError(m_device, address, systemReason(error) + ioPortAdvice(m_device, error));
    }

    // A plain file standing in for the ports never grows: its size is the
    // range of addresses. The port device itself reports a short write
    // beyond its range.
    struct stat st {};
    if (::fstat(out.fd, &st) != 0)
        throw ioPortWriteError(m_device, address, systemReason(errno));
    if (S_ISREG(st.st_mode) && address >= st.st_size)
        throw ioPortWriteError(m_device, address, QStringLiteral("address beyond the end of the device"));

    const unsigned char byte = static_cast<unsigned char>(value & 0xFF);
    ssize_t written = 0;
    do {
        written = ::pwrite(out.fd, &byte, 1, off_t(address));
    } while (written < 0 && errno == EINTR);
    if (written < 0)
        throw ioPortWriteError(m_device, address, systemReason(errno));
    if (written != 1)
        throw ioPortWriteError(m_device, address, QStringLiteral("address beyond the end of the device"));
}
