#pragma once

#include "ports/ppdevcalls.h"

#include <chrono>

// The real calls: open(2), ioctl(2), close(2); the claim on a helper thread
// that a signal interrupts once the bound has passed.
class SystemPpdevCalls final : public PpdevCalls {
public:
    static constexpr std::chrono::milliseconds kClaimBound{1000};

    explicit SystemPpdevCalls(std::chrono::milliseconds claimBound = kClaimBound) : m_claimBound(claimBound) {}
    int openDevice(const QString &path) override;
    int ioctl(int fd, unsigned long request, void *argument) override;
    int claim(int fd) override;
    void closeDevice(int fd) override;

private:
    std::chrono::milliseconds m_claimBound;
};
