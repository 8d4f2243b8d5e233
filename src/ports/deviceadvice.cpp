#include "ports/deviceadvice.h"

#ifdef Q_OS_UNIX
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

QString permissionAdvice(const QString &device)
{
#ifdef Q_OS_UNIX
    const QByteArray path = device.toLocal8Bit();
    struct stat st {};
    if (::stat(path.constData(), &st) != 0 || ::access(path.constData(), R_OK | W_OK) == 0)
        return {};
    const struct group *owner = ::getgrgid(st.st_gid);
    if (!owner)
        return QStringLiteral(" (no permission for %1)").arg(device);
    const QString group = QString::fromLocal8Bit(owner->gr_name);
    return QStringLiteral(" (join group '%1': sudo usermod -aG %1 $USER, then log in again)").arg(group);
#else
    Q_UNUSED(device);
    return {};
#endif
}
