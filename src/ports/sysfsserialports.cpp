/*
 * Walks the tty class directory and makes an entry of each name that has a device behind it, a
 * type other than 0 and an existing node. Device links are resolved to real paths first, so that
 * climbing the parent directories can reach the USB device whose attributes fill in the entry. An
 * attribute that cannot be read leaves its field empty and the port stays listed.
 */
#include "ports/sysfsserialports.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

// A sysfs attribute's text, trimmed; empty when there is none.
QString attribute(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.read(256)).trimmed();
}

// The USB device (the directory with idVendor) at or above the tty's device:
// ttyUSB sits two levels below it (port, interface), ttyACM one.
QString usbDeviceAbove(const QString &device, const QString &sysRoot)
{
    QDir dir(device);
    // For ttyUSB, level 0 is the port, 1 the interface and 2 the USB device. The bound and the
    // root check end the climb for a port with no USB device above it.
    for (int level = 0; level < 4; ++level) {
        if (QFileInfo::exists(dir.filePath(QStringLiteral("idVendor"))))
            return dir.absolutePath();
        if (!dir.cdUp() || !dir.absolutePath().startsWith(sysRoot))
            break;
    }
    return {};
}

} // namespace

QList<SerialPortEntry> sysfsSerialPorts(const QString &sysRoot, const QString &devRoot)
{
    QList<SerialPortEntry> ports;
    // Resolved like the device paths, or the prefix test in usbDeviceAbove would fail when sysRoot
    // is itself a link.
    const QString root = QFileInfo(sysRoot).canonicalFilePath();
    const QDir classTty(sysRoot + QStringLiteral("/class/tty"));
    for (const QString &name : classTty.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System)) {
        const QString tty = classTty.filePath(name);
        const QString device = QFileInfo(tty + QStringLiteral("/device")).canonicalFilePath();
        if (device.isEmpty())
            continue; // a virtual terminal
        // Serial-core ports tell the UART found; 0 means none answered.
        const QString type = attribute(tty + QStringLiteral("/type"));
        if (!type.isEmpty() && type == u"0")
            continue;
        const QString node = devRoot + u'/' + name;
        if (!QFileInfo::exists(node))
            continue;
        SerialPortEntry entry;
        entry.device = node;
        const QString usb = usbDeviceAbove(device, root.isEmpty() ? sysRoot : root);
        if (!usb.isEmpty()) {
            entry.description = attribute(usb + QStringLiteral("/product"));
            entry.manufacturer = attribute(usb + QStringLiteral("/manufacturer"));
            entry.serialNumber = attribute(usb + QStringLiteral("/serial"));
            const QString vendor = attribute(usb + QStringLiteral("/idVendor"));
            const QString product = attribute(usb + QStringLiteral("/idProduct"));
            if (!vendor.isEmpty() && !product.isEmpty())
                entry.vendorProduct = vendor.toLower() + u':' + product.toLower();
        }
        ports << entry;
    }
    // Compares as text, so ttyS10 comes before ttyS2.
    std::sort(ports.begin(), ports.end(),
              [](const SerialPortEntry &a, const SerialPortEntry &b) { return a.device < b.device; });
    return ports;
}
