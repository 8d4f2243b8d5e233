#include "ports/termiosmarks.h"

#include <QtGlobal>

#ifdef Q_OS_LINUX
#include <asm/termbits.h>
#include <sys/ioctl.h>
#endif

bool markLineErrorsOn(int fd)
{
#ifdef Q_OS_LINUX
    // termios2 carries the rate as set (BOTHER with c_ospeed), so writing it
    // back keeps a rate such as 5787.
    struct termios2 t {};
    if (::ioctl(fd, TCGETS2, &t) != 0)
        return false;
    const tcflag_t wanted = (t.c_iflag | INPCK | PARMRK) & ~(IGNPAR | ISTRIP);
    if (wanted == t.c_iflag)
        return true;
    t.c_iflag = wanted;
    return ::ioctl(fd, TCSETS2, &t) == 0;
#else
    Q_UNUSED(fd);
    return false;
#endif
}
