#include "settings/settingsfiletarget.h"

#include "settings/existingfilename.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

bool linkMayBeFollowed(const QString &link)
{
    struct stat linkStat {};
    struct stat dirStat {};
    if (::lstat(QFile::encodeName(link).constData(), &linkStat) != 0 ||
        ::stat(QFile::encodeName(QFileInfo(link).absolutePath()).constData(), &dirStat) != 0)
        return false;
    return linkStat.st_uid == ::geteuid() || linkStat.st_uid == dirStat.st_uid;
}

QString settingsFileTarget(const QString &fileName)
{
    const QString found = existingFileName(fileName);
    QString path = QFileInfo(found.isEmpty() ? fileName : found).absoluteFilePath();
    // The kernel's own limit of links in a row; a longer chain (or a loop)
    // stays a link, and opening it fails.
    for (int hop = 0; hop < 40; ++hop) {
        const QFileInfo info(path);
        if (!info.isSymLink())
            break;
        if (!linkMayBeFollowed(path))
            return {};
        path = QDir::cleanPath(info.symLinkTarget());
    }
    return path;
}
