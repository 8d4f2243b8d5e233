#pragma once
// Which file a settings file name stands for, for reading and writing: the
// name as given when it exists; otherwise an entry of its directory whose name
// differs only in case (as the original platform finds it); otherwise the name
// as given. A symbolic link is followed to its final target, which need not
// exist yet (a dangling link gets its target created), so the lock, the
// temporary file and the directory made durable are all the target's.
//
// The settings directory is shared by a group of operators: a link is
// followed only when it belongs to the user following it or to the owner of
// the directory it lies in (the rule the kernel applies in shared /tmp), so a
// link one operator planted never makes another user's (or root's) save
// overwrite a file of theirs. Empty for a link not followed.

#include <QString>

QString settingsFileTarget(const QString &fileName);

// The rule above for one link: it belongs to the user following it or to
// the owner of the directory it lies in. Also for other files a program
// writes where others may put links (reports in /tmp).
bool linkMayBeFollowed(const QString &link);
