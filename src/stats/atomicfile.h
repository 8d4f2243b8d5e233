#pragma once
// Replaces a file whole or not at all: the contents go to a temporary file in
// the same directory, are flushed to the disk, and the temporary file is
// renamed over the target; then the directory is flushed too, so a power cut
// leaves the old file or the new one. On failure the temporary file is
// removed and the target is untouched. A file replaced keeps its mode; a new
// one is 0644. A process killed mid-write can leave a
// hidden ".<name>.XXXXXX" file behind, never a broken target.

#include <QByteArray>
#include <QString>

// Empty on success, otherwise "<path>: <reason>".
QString writeFileAtomically(const QString &path, const QByteArray &contents);

// Writes all of contents to fd, going on after a signal; false with errno set
// when the system refused a write.
bool writeAll(int fd, const QByteArray &contents);
