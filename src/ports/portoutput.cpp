#include "ports/portoutput.h"

#include "core/errors.h"
#include "ports/deviceadvice.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void cannotWrite(const QString &device, std::int32_t address, const QString &reason)
{
    throw EDeviceError(QStringLiteral("Cannot write I/O port %1 (%2h) on %3: %4")
                           .arg(address)
                           .arg(QString::number(quint32(address), 16).toUpper())
                           .arg(device, reason));
}

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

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

PortOutput::PortOutput(ComPortMap map) : m_map(std::move(map)) {}

void PortOutput::Out32(std::int32_t address, std::int32_t value)
{
    const QString device = m_map.ioPortDevice();
    if (address < 0)
        cannotWrite(device, address, QStringLiteral("negative address"));

    // No O_CREAT: a missing device is an error, not a new file.
    const Descriptor out{::open(QFile::encodeName(device).constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY)};
    if (out.fd < 0) {
        const int error = errno;
        cannotWrite(device, address, systemReason(error) + ioPortAdvice(device, error));
    }

    // A plain file standing in for the ports never grows: its size is the
    // range of addresses. The port device itself reports a short write
    // beyond its range.
    struct stat st {};
    if (::fstat(out.fd, &st) != 0)
        cannotWrite(device, address, systemReason(errno));
    if (S_ISREG(st.st_mode) && address >= st.st_size)
        cannotWrite(device, address, QStringLiteral("address beyond the end of the device"));

    const unsigned char byte = static_cast<unsigned char>(value & 0xFF);
    ssize_t written = 0;
    do {
        written = ::pwrite(out.fd, &byte, 1, off_t(address));
    } while (written < 0 && errno == EINTR);
    if (written < 0)
        cannotWrite(device, address, systemReason(errno));
    if (written != 1)
        cannotWrite(device, address, QStringLiteral("address beyond the end of the device"));
}
