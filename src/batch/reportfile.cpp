#include "batch/reportfile.h"

#include "settings/settingsfiletarget.h"
#include "stats/atomicfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <exception>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// As the kernel gives up on a chain of links.
constexpr int kMostLinksFollowed = 40;

QString reason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

QString writeStandardOutput(const QByteArray &contents)
{
    std::fflush(stdout);
    if (!writeAll(STDOUT_FILENO, contents))
        return QStringLiteral("standard output: cannot write: ") + reason(errno);
    return {};
}
} // namespace

QString ReportFile::problem(const QString &path)
{
    if (isStandardOutput(path))
        return {};
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return QStringLiteral("is a directory");
        if (!S_ISREG(st.st_mode))
            return QStringLiteral("is not a regular file (a FIFO or a device is never replaced by a report)");
    } else if (errno != ENOENT) {
        return reason(errno);
    }
    if (QFileInfo(target(path)).isSymLink())
        return QStringLiteral("is a link of another user's (not followed: a report never goes through it)");
    const QString directory = QFileInfo(target(path)).absolutePath();
    const QFileInfo dir(directory);
    if (!dir.exists())
        return QStringLiteral("directory %1 does not exist").arg(directory);
    if (!dir.isDir())
        return QStringLiteral("%1 is not a directory").arg(directory);
    // The report is written beside its target and renamed over it.
    if (::access(QFile::encodeName(directory).constData(), W_OK | X_OK) != 0)
        return QStringLiteral("cannot write in directory %1: %2").arg(directory, reason(errno));
    return {};
}

QString ReportFile::target(const QString &path)
{
    if (isStandardOutput(path))
        return path;
    QString current = QFileInfo(path).absoluteFilePath();
    for (int hop = 0; hop < kMostLinksFollowed; ++hop) {
        const QFileInfo info(current);
        // Only a link of the user's own or of the directory's owner: in a
        // shared directory (/tmp) another user's link must not send root's
        // report over a file of root's.
        if (!info.isSymLink() || !linkMayBeFollowed(current))
            break;
        current = info.symLinkTarget();
    }
    // The directory through its own links too, so two spellings of one
    // place are one target.
    const QFileInfo file(current);
    const QString directory = QFileInfo(file.absolutePath()).canonicalFilePath();
    return directory.isEmpty() ? QDir::cleanPath(current) : directory + u'/' + file.fileName();
}

QString ReportFile::write(const QString &path, const std::function<QByteArray()> &contents)
{
    try {
        if (isStandardOutput(path))
            return writeStandardOutput(contents());
        // Again at the end of the run: what was made there meanwhile is
        // not replaced either.
        if (const QString why = problem(path); !why.isEmpty())
            return path + QStringLiteral(": ") + why;
        return writeFileAtomically(target(path), contents());
    } catch (const std::exception &e) {
        return path + QStringLiteral(": ") + QString::fromLocal8Bit(e.what());
    } catch (...) {
        return path + QStringLiteral(": unexpected failure");
    }
}
