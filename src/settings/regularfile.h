#pragma once
// Opening a settings file for reading without ever waiting on it: a FIFO or a
// device under the settings file's name would block an ordinary open (and
// the window with it) until someone wrote to it. Only regular files are
// taken. The path is one settingsFileTarget() resolved: a link found there
// now was put there since, and is not followed.

#include <QByteArray>
#include <QString>

struct RegularFile {
    enum class Result { Opened, Missing, NotRegular, Failed };
    Result result = Result::Failed;
    int handle = -1; // open for reading when Opened; the caller closes it
};

RegularFile openRegularFile(const QString &path);

// Reads the whole file from its start; false when it cannot be read or holds
// more than limit bytes.
bool readWholeFile(int handle, qint64 limit, QByteArray *out);
