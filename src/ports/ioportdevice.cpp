#include "ports/ioportdevice.h"

#include "ports/deviceadvice.h"
#include "ports/portoutput.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

// The kernel's I/O-port device: character device 1,4 whatever its name.
bool isPortDevice(const struct stat &st) { return S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 4); }

QString notAStandIn(const QString &what)
{
    return QStringLiteral("not the I/O-port device and not a stand-in that zqx-sim made (%1); "
                          "let zqx-sim make a new one")
        .arg(what);
}

// Empty when the open file is a stand-in, else why it is not.
QString standInFault(int fd, const struct stat &st)
{
    const QByteArray mark = IoPortDevice::standInMark();
    const qint64 size = IoPortDevice::kStandInPorts + mark.size();
    if (qint64(st.st_size) != size)
        return notAStandIn(QStringLiteral("%1 bytes where a stand-in has %2").arg(qint64(st.st_size)).arg(size));
    QByteArray tail(mark.size(), '\0');
    ssize_t got = 0;
    do {
        got = ::pread(fd, tail.data(), size_t(tail.size()), off_t(IoPortDevice::kStandInPorts));
    } while (got < 0 && errno == EINTR);
    if (got < 0)
        return systemReason(errno);
    if (got != tail.size() || tail != mark)
        return notAStandIn(QStringLiteral("no zqx-sim mark at its end"));
    return {};
}

// The port device opened ahead, for the whole run; -1 when none.
int g_portDeviceAhead = -1;

void writeByte(int fd, const QString &device, std::int32_t address, std::int32_t value)
{
    const unsigned char byte = static_cast<unsigned char>(value & 0xFF);
    ssize_t written = 0;
    do {
        written = ::pwrite(fd, &byte, 1, off_t(address));
    } while (written < 0 && errno == EINTR);
    if (written < 0)
        throw ioPortWriteError(device, address, systemReason(errno));
    if (written != 1)
        throw ioPortWriteError(device, address, QStringLiteral("address beyond the end of the device"));
}

} // namespace

bool IoPortDevice::openPortDeviceAhead(const QString &device)
{
    if (g_portDeviceAhead >= 0)
        return true;
    const int fd = ::open(QFile::encodeName(device).constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !isPortDevice(st)) {
        ::close(fd);
        return false;
    }
    g_portDeviceAhead = fd;
    return true;
}

void IoPortDevice::write(std::int32_t address, std::int32_t value) const
{
    if (address < 0)
        throw ioPortWriteError(m_device, address, QStringLiteral("negative address"));

    // Look before opening: opening some devices acts on its own (a tape
    // rewinds, a FIFO waits), and only two kinds of file may be written.
    const QByteArray path = QFile::encodeName(m_device);
    struct stat named {};
    if (::stat(path.constData(), &named) != 0) {
        const int error = errno;
        throw ioPortWriteError(m_device, address, systemReason(error) + ioPortAdvice(m_device, error));
    }
    const bool portDevice = isPortDevice(named);
    if (!portDevice && !S_ISREG(named.st_mode))
        throw ioPortWriteError(m_device, address, notAStandIn(QStringLiteral("no regular file")));
    if (portDevice && g_portDeviceAhead >= 0) {
        writeByte(g_portDeviceAhead, m_device, address, value);
        return;
    }

    // No O_CREAT: a missing device is an error, not a new file. O_NONBLOCK:
    // should the name lead elsewhere by now, the opening never waits.
    const int access = portDevice ? O_WRONLY : O_RDWR;
    const Descriptor out{::open(path.constData(), access | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
    if (out.fd < 0) {
        const int error = errno;
        throw ioPortWriteError(m_device, address, systemReason(error) + ioPortAdvice(m_device, error));
    }
    struct stat opened {};
    if (::fstat(out.fd, &opened) != 0)
        throw ioPortWriteError(m_device, address, systemReason(errno));
    if (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino)
        throw ioPortWriteError(m_device, address, QStringLiteral("replaced while being opened"));

    // The stand-in never grows and its mark is never written over: its port
    // bytes are the range of addresses. The port device itself reports a
    // short write beyond its range.
    if (!portDevice) {
        const QString fault = standInFault(out.fd, opened);
        if (!fault.isEmpty())
            throw ioPortWriteError(m_device, address, fault);
        if (address >= kStandInPorts)
            throw ioPortWriteError(m_device, address, QStringLiteral("address beyond the end of the device"));
    }

    writeByte(out.fd, m_device, address, value);
}
