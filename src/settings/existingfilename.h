#pragma once
// File names as the original platform matches them: without regard to case.
// The name as given wins when it exists; otherwise the directory is searched
// for an entry whose name differs only in case (the first in sorted order
// when there are several). Empty when there is none.
//
// The settings store writes the file found this way, too
// (settingsFileTarget), so the settings never split over two spellings.

#include <QString>

QString existingFileName(const QString &path);
