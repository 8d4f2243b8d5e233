/*
 * Asks the driver of an open serial port for low latency, checks in sysfs what came of it, and
 * passes counter, error-mark and rate requests on to the ioctl object. The request goes out before
 * the timer is read, so the value judged is the one the driver settled on. Which devices were
 * already reported is remembered by tty name in the tuner object, so a new tuner would report them
 * again.
 */
#include "ports/seriallinetuner.h"

#include "ports/linuxseriallineioctls.h"

#include <QFile>
#include <QFileInfo>

namespace {

// The kernel's name of the tty behind a device path: "ttyUSB0" for
// /dev/serial/by-id/usb-FTDI_...-port0 as for /dev/ttyUSB0.
QString ttyName(const QString &device)
{
    const QString resolved = QFileInfo(device).canonicalFilePath();
    // A path that resolves to nothing keeps its own last part, so an unplugged /dev/ttyUSB0 still
    // gives "ttyUSB0".
    return QFileInfo(resolved.isEmpty() ? device : resolved).fileName();
}

std::optional<int> readNumber(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    // The text ends in a newline, which trimmed removes: "16\n" gives 16. Text that is no number
    // gives nothing, not 0, so it cannot pass for a short timer.
    const int value = file.read(32).trimmed().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

} // namespace

SerialLineTuner::SerialLineTuner() : SerialLineTuner(std::make_shared<LinuxSerialLineIoctls>(), QStringLiteral("/sys"))
{
}

SerialLineTuner::SerialLineTuner(std::shared_ptr<SerialLineIoctls> ioctls, QString sysRoot)
      : m_ioctls(std::move(ioctls)), m_sysRoot(std::move(sysRoot))
{
}

std::optional<std::pair<int, QString>> SerialLineTuner::latencyTimer(const QString &device) const
{
    const QString name = ttyName(device);
    // The name becomes one step of a sysfs path, so an empty name or a dot name, which would lead
    // to some other directory, is turned away.
    if (name.isEmpty() || name.contains(u'/') || name == u"." || name == u"..")
        return std::nullopt;
    // The usb-serial path is the one the udev rule and the fix name; the class
    // link reaches the same attribute.
    for (const QString &path : {m_sysRoot + QStringLiteral("/bus/usb-serial/devices/%1/latency_timer").arg(name),
                                m_sysRoot + QStringLiteral("/class/tty/%1/device/latency_timer").arg(name)}) {
        // The path goes back with the value so that the command shown to the operator names the
        // very file that was read.
        if (const auto ms = readNumber(path))
            return std::pair{*ms, path};
    }
    return std::nullopt;
}

QString SerialLineTuner::tuneOpenedPort(int fd, const QString &device, const QString &portLabel)
{
    // A driver without the setting is no fault: the port works, maybe slower.
    m_ioctls->requestLowLatency(fd);
    const auto timer = latencyTimer(device);
    // No timer, or one of 1 ms or less, needs no message. The name is not remembered then, so a
    // longer timer found at a later opening is still reported.
    if (!timer || timer->first <= 1)
        return {};
    const QString name = ttyName(device);
    // A by-id link and /dev/ttyUSB0 come down to the same tty name and so count as one device.
    if (m_toldAbout.contains(name))
        return {};
    m_toldAbout.insert(name);
    return QStringLiteral("%1 (%2): the adapter holds received bytes up to %3 ms (latency_timer), so each"
                          " short reply waits that long. Fix: the udev rule 60-vodrik2-ftdi-latency.rules"
                          " of the package sets it to 1 ms when the adapter is plugged in (plug it in"
                          " again); until then: echo 1 | sudo tee %4")
        .arg(portLabel, device)
        .arg(timer->first)
        .arg(timer->second);
}

LineCounters SerialLineTuner::counters(int fd) const
{
    if (fd < 0)
        return {};
    return m_ioctls->readCounters(fd);
}

bool SerialLineTuner::markLineErrors(int fd) { return fd >= 0 && m_ioctls->markLineErrors(fd); }

LineRate SerialLineTuner::readBack(int fd, int asked) const
{
    // The asked rate is returned in any case; line stays without a value when the port is not open
    // or the driver cannot tell.
    LineRate rate{asked, std::nullopt};
    if (fd >= 0)
        rate.line = m_ioctls->readLineRate(fd);
    return rate;
}
