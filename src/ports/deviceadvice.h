#pragma once

#include <QString>

// A hint for the operator when the system refused a device for lack of
// permission: the group that owns it and how to join it. Empty otherwise.
QString permissionAdvice(const QString &device);
