#pragma once
// Whether the device behind an open serial port has gone (a pulled USB
// adapter, a closed pseudo-terminal master). Qt reports a hung-up terminal
// only as a read error at every wake-up, so both serial ports ask the device
// itself.

#include <QSerialPort>
#include <QString>

#ifdef Q_OS_UNIX
#include <poll.h>
#endif

inline bool deviceHungUp(qintptr handle)
{
#ifdef Q_OS_UNIX
    pollfd p{int(handle), POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL));
#else
    Q_UNUSED(handle);
    return false;
#endif
}

// The system's reason when `error` means the device is gone; empty for errors
// that leave it usable (setting errors are raised where they are made).
inline QString lostDeviceReason(const QSerialPort &port, QSerialPort::SerialPortError error)
{
    if (error == QSerialPort::ResourceError)
        return port.errorString();
    if (error == QSerialPort::ReadError && deviceHungUp(port.handle()))
        return QStringLiteral("The device hung up");
    return {};
}
