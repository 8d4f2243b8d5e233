#pragma once
// SerialLineIoctls on Linux: TIOCGSERIAL/TIOCSSERIAL, TIOCGICOUNT, TCGETS2 and
// TCSETS2 (the input flags only).
// Every refusal (ENOTTY, EINVAL, EPERM, EIO) is an answer, never an error.

#include "ports/seriallineioctls.h"

class LinuxSerialLineIoctls : public SerialLineIoctls {
public:
    bool requestLowLatency(int fd) override;
    LineCounters readCounters(int fd) override;
    bool markLineErrors(int fd) override;
    std::optional<int> readLineRate(int fd) override;
};
