#pragma once

#include <QString>

// A hint for the operator when the system refused a device for lack of
// permission: the group that owns it and how to join it. Empty otherwise.
QString permissionAdvice(const QString &device);

// The fix for a test or loop port that could not be opened: the device is
// missing, the user may not use it (permissionAdvice), or another program
// holds it. Starts with a blank, in brackets.
QString openFailureAdvice(const QString &device);

// The same for the I/O-port device, given the system's error number from
// opening it: the capability raw I/O needs, or the file's permission.
QString ioPortAdvice(const QString &device, int error);

// The same for a ppdev parallel port (/dev/parport<N>), given the system's
// error number from opening it: group lp, or the driver to load.
QString parportAdvice(int error);
