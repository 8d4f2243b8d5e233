/*
 * Turns a failed device opening into a hint for the user, with a leading space so that it can
 * follow an error message; an empty text means no advice. Some hints follow from the error number
 * alone, while the permission hint looks at the device and the user's groups as they are when
 * asked, so it should be asked for soon after the failure.
 */
#include "ports/deviceadvice.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <vector>

#ifdef Q_OS_UNIX
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifdef Q_OS_UNIX
namespace {

// True when the user database puts the user in the group although this
// process is not in it: the user joined after logging in.
bool joinedSinceLogin(gid_t gid)
{
    const struct passwd *me = ::getpwuid(::getuid());
    if (!me)
        return false;
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    // When the groups do not fit, the call returns -1 and sets count to the number needed, so one
    // retry at that size is enough.
    if (::getgrouplist(me->pw_name, me->pw_gid, groups.data(), &count) < 0) {
        groups.resize(size_t(count));
        if (::getgrouplist(me->pw_name, me->pw_gid, groups.data(), &count) < 0)
            return false;
    }
    // Cuts the entries that were not filled: they are 0 and would otherwise match group 0.
    groups.resize(size_t(count));
    return std::find(groups.begin(), groups.end(), gid) != groups.end();
}

} // namespace
#endif

QString permissionAdvice(const QString &device)
{
#ifdef Q_OS_UNIX
    const QByteArray path = device.toLocal8Bit();
    struct stat st {};
    // A device that cannot be examined, or that the user may already read and write, gets no
    // permission hint: the cause lies elsewhere.
    if (::stat(path.constData(), &st) != 0 || ::access(path.constData(), R_OK | W_OK) == 0)
        return {};
    const struct group *owner = ::getgrgid(st.st_gid);
    // Joining the group helps only when the group may read and write.
    const bool groupMayUse = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    // Printed in octal without the file type bits, so a mode of 020600 shows as 600.
    if (!owner || !groupMayUse)
        return QStringLiteral(" (no permission for %1: its mode %2 lets no group read and write it)")
            .arg(device, QString::number(st.st_mode & 0777, 8));
    const QString group = QString::fromLocal8Bit(owner->gr_name);
    // Access was refused above, so a membership found in the user database suggests that this
    // login is older than it.
    if (joinedSinceLogin(st.st_gid))
        return QStringLiteral(" (you joined group '%1' after logging in: log out and in again)").arg(group);
    return QStringLiteral(" (join group '%1': sudo usermod -aG %1 $USER, then log in again)").arg(group);
#else
    Q_UNUSED(device);
    return {};
#endif
}

QString ioPortAdvice(const QString &device, int error)
{
    if (error == EPERM) {
        const QString program =
            QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QStringLiteral("<program>");
        return QStringLiteral(" (raw I/O-port access needs CAP_SYS_RAWIO: sudo setcap cap_sys_rawio+ep %1;"
                              " a kernel in lockdown refuses it to everyone; a parallel port the kernel knows"
                              " needs only group lp)")
            .arg(program);
    }
    if (error == EACCES)
        return permissionAdvice(device);
    return {};
}

QString parportAdvice(int error)
{
    // Debian gives /dev/parport* to group lp. The fixed wording, rather than
    // the device's own group, is what the README and the package say.
    if (error == EACCES || error == EPERM)
        return QStringLiteral(" (join group lp: sudo usermod -aG lp $USER, then log in again)");
    if (error == ENOENT)
        return QStringLiteral(" (load the ppdev driver: sudo modprobe ppdev)");
    return {};
}

QString openFailureAdvice(const QString &device)
{
    // The order matters: permissionAdvice is also empty for a missing device, which would then be
    // reported as held by another program. That last hint is what remains once absence and
    // permissions are ruled out.
    if (!QFileInfo::exists(device))
        return QStringLiteral(" (no such device: plug the adapter in, or give the COM number the device it has"
                              " now: Serial Ports, F3, lists them)");
    const QString permission = permissionAdvice(device);
    if (!permission.isEmpty())
        return permission;
    return QStringLiteral(" (another program may hold it: close it; ModemManager probes new USB adapters for a"
                          " while and brltty takes some CH340 adapters on some systems)");
}
