#pragma once
// Section "PORTS" of the tool's settings file tells it which device stands
// behind each COM number and behind the I/O ports. The tool never writes that
// section; the simulator fills it in for the pseudo-terminals it made.
//
// The simulator writes the file as every writer of it must
// (docs/settings-file.md): under the file's lock, changing only its own lines
// and keeping every other byte, through a temporary file renamed over the old
// one (rewritten in place where a sticky directory forbids the rename). The
// name is resolved once the lock is held and the file then reached only
// through its directory, never through a link. It shares no code with the
// tool.

#include <QList>
#include <QPair>
#include <QString>

using PortsKeys = QList<QPair<QString, QString>>;

// Sets `keys` in section PORTS of the INI file at `path` (created when
// missing). A key already in the section gets its first line rewritten, a new
// one is added after the section's last entry, a missing section goes at the
// end; every other line stays as it was, byte for byte with its line end.
// False with the reason in `error` when the file cannot be read, locked or
// replaced; the file is then left as it was.
bool writePortsSection(const QString &path, const PortsKeys &keys, QString *error);

// Ends a wait for the settings file's lock at once: the write then fails,
// saying so. Safe to call from a signal handler (SIGINT, SIGTERM).
void abandonSettingsLockWait();

// The section as text to paste into the file by hand.
QString portsSectionText(const PortsKeys &keys);
