#pragma once
// Whether the far end of an open serial device has gone (a pulled USB adapter,
// a closed pseudo-terminal master). Qt reports that only as a read error at
// every wake-up, so both serial ports ask the device itself.

#include <QtGlobal>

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
