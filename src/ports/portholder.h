#pragma once
// Who holds a serial device that would not open for us: the process named
// in its lock file (the "LCK.." file Qt and the other serial programs leave
// beside each other), or else the processes that have it open, found under
// /proc as fuser finds them (this process left out).

#include <QString>
#include <QStringList>

// "held by process 1234 (minicom)", "held by processes 12 (a), 34 (b)";
// empty when nobody can be found (another user's processes are not visible).
QString portHolder(const QString &device);

// The lock-file folders looked in, in the order the serial library picks the
// first writable one of; a test passes its own.
QString portHolder(const QString &device, const QStringList &lockDirs, const QString &procRoot);
