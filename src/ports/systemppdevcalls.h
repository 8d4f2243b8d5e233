#pragma once

#include "ports/ppdevcalls.h"

// The real calls: open(2), ioctl(2), close(2).
class SystemPpdevCalls final : public PpdevCalls {
public:
    int openDevice(const QString &path) override;
    int ioctl(int fd, unsigned long request, void *argument) override;
    void closeDevice(int fd) override;
};
