/*
 * Words the loss of the test port, naming the device only once.
 */
#include "run/runoutcomes.h"

QString TestPortLoss::text() const
{
    if (portName == device)
        return QStringLiteral("Test port %1: %2").arg(portName, reason);
    return QStringLiteral("Test port %1 (%2): %3").arg(portName, device, reason);
}
