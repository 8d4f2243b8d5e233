/*
 * Finds the spelling under which a path exists on disk, listing the directory only when the exact
 * name is missing.
 */
#include "settings/existingfilename.h"

#include <QDir>
#include <QFileInfo>

QString existingFileName(const QString &path)
{
    const QFileInfo exact(path);
    if (exact.exists())
        return path;
    const QDir dir = exact.dir();
    if (!dir.exists())
        return {};
    // Only the last component is matched without case; the directory must exist as spelled.
    const QString wanted = exact.fileName();
    const QStringList entries =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &entry : entries) {
        if (entry.compare(wanted, Qt::CaseInsensitive) == 0)
            return dir.filePath(entry);
    }
    return {};
}
