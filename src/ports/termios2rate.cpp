/*
 * Asks the kernel for the termios2 settings; a failed request, a zero rate or another platform
 * gives nullopt.
 */
#include "ports/termios2rate.h"

#include <QtGlobal>

#ifdef Q_OS_LINUX
#include <asm/termbits.h>
#include <sys/ioctl.h>
#endif

std::optional<int> readOutputRate(int fd)
{
#ifdef Q_OS_LINUX
    struct termios2 t {};
    if (::ioctl(fd, TCGETS2, &t) != 0 || t.c_ospeed == 0)
        return std::nullopt;
    return int(t.c_ospeed);
#else
    Q_UNUSED(fd);
    return std::nullopt;
#endif
}
