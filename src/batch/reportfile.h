#pragma once
// Where batch mode writes a report: a regular file, replaced whole (through
// a symbolic link of the user's own or of the directory's owner: the link
// stays, its target is replaced, with the mode it had), or standard output
// for "-". Another user's link is never followed: the report is refused. A directory, a FIFO or a device is never taken
// for a report: replacing one (/dev/stdout, as root) would break the system, and writing into one would mix the report
// with whatever else goes there.

#include <QByteArray>
#include <QString>

#include <functional>

class ReportFile {
public:
    static bool isStandardOutput(const QString &path) { return path == QStringLiteral("-"); }
    // Why no report can be written there; empty when one can. Checked
    // before the run, so a long run never ends in a report it cannot write.
    static QString problem(const QString &path);
    // What a write replaces: the absolute path with its symbolic links
    // followed as far as they may be (a link left is one not followed), "-"
    // for standard output. Two reports with one target would
    // overwrite each other.
    static QString target(const QString &path);
    // Empty on success, otherwise "<path>: <reason>". Nothing contents()
    // throws reaches the caller.
    static QString write(const QString &path, const std::function<QByteArray()> &contents);
};
