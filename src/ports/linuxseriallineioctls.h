#pragma once
// SerialLineIoctls on Linux: TIOCGSERIAL/TIOCSSERIAL, TIOCGICOUNT and TCGETS2.
// Every refusal (ENOTTY, EINVAL, EPERM, EIO) is an answer, never an error.

#include "ports/seriallineioctls.h"

class LinuxSerialLineIoctls : public SerialLineIoctls {
public:
    bool requestLowLatency(int fd) override;
    LineCounters readCounters(int fd) override;
    std::optional<int> readLineRate(int fd) override;
};
