#pragma once
// The system calls behind a ppdev parallel port (/dev/parport<N>), so tests can
// record them: ppdev needs a real port, which no test machine has.

#include <QString>

class PpdevCalls {
public:
    virtual ~PpdevCalls() = default;
    // Opens the device for reading and writing: a descriptor, or minus the
    // system's error number.
    virtual int openDevice(const QString &path) = 0;
    // One ioctl; argument points at the request's value (or is null for a
    // request without one). 0, or the system's error number.
    virtual int ioctl(int fd, unsigned long request, void *argument) = 0;
    // PPCLAIM, which sleeps while another driver or process holds the port:
    // given up after a bound (EINTR or ETIMEDOUT then). 0, or the error number.
    // After a claim given up the descriptor must be closed: the kernel keeps
    // it waiting for the port and may hand the port to it later.
    virtual int claim(int fd) = 0;
    virtual void closeDevice(int fd) = 0;
};
