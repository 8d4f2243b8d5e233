#pragma once
// A start with more rights than the caller's: the program given a file
// capability (CAP_SYS_RAWIO for the I/O-port device) is started by an operator
// whose environment and command line are the operator's own. Before any
// application object exists, main() takes what it needs the rights for (the
// port device), drops every capability and then lets nothing the caller set
// choose code to load: the open descriptor keeps working, and a plugin the
// caller names could otherwise use it.

#include <QString>
#include <QStringList>

namespace PrivilegedStart {

// True when the kernel marked this start as one to distrust the caller in
// (AT_SECURE: a file capability, set-user or set-group ID), or when
// VODRIK2_PRIVILEGED_START=1 asks for the same care (tests; it only takes
// rights away).
bool isPrivileged();

// Empties the effective, permitted, inheritable and ambient sets (and the
// bounding set as far as allowed). False when rights are left.
bool dropCapabilities();

// Keeps only the variables the program needs that choose no code (display,
// locale, home and the XDG directories, a known platform by name); every Qt
// variable naming a plugin, plugin path, theme, style or input method goes.
// Returns the names removed.
QStringList keepOnlySafeEnvironment();

// Removes Qt's own options that load code or files of the caller's choosing
// (-platform, -platformpluginpath, -platformtheme, -plugin, -style, ...) with
// their values from argv; returns the new argc and the options removed.
int withoutCodeChoosingOptions(int argc, char **argv, QStringList *removed);

} // namespace PrivilegedStart
