/*
 * Holds one parallel port claimed for the life of the object and writes its registers through
 * ppdev ioctls. The constructor opens, claims and sets the direction in that order, since ppdev
 * takes register requests only from a descriptor that has the claim. A failing step throws, so
 * both write methods can rely on a claimed port and a valid descriptor.
 */
#include "ports/ppdevport.h"

#include "ports/deviceadvice.h"
#include "ports/portoutput.h"
#include "ports/ppdevcalls.h"

#include <cerrno>
#include <sys/ioctl.h>
// after sys/ioctl.h, which defines the request macros it uses
#include <linux/ppdev.h>

PpdevPort::PpdevPort(PpdevCalls &calls, QString device, std::int32_t address, std::unique_ptr<ParallelPortLock> lock)
      : m_lock(std::move(lock)), m_calls(calls), m_device(std::move(device))
{
    const int fd = m_calls.openDevice(m_device);
    if (fd < 0)
        throw ioPortWriteError(m_device, address, systemReason(-fd) + parportAdvice(-fd));
    // The destructor does not run when a constructor throws, so from here on a failure has to
    // close the descriptor itself, by way of failOpened.
    m_fd = fd;
    if (const int error = m_calls.claim(m_fd)) {
        // Closing also takes the device off the port's waiting list.
        if (error == EINTR || error == ETIMEDOUT)
            failOpened(address, QStringLiteral("cannot claim the port: another driver or program held it"), 0);
        failOpened(address, QStringLiteral("cannot claim the port: "), error);
    }
    // For PPDATADIR 0 means output; any other value turns the data lines to input.
    int forward = 0;
    if (const int error = m_calls.ioctl(m_fd, PPDATADIR, &forward)) {
        m_calls.ioctl(m_fd, PPRELEASE, nullptr);
        failOpened(address, QStringLiteral("cannot set the data lines to output: "), error);
    }
}

PpdevPort::~PpdevPort()
{
    // Closing releases a claimed port as well; releasing first keeps the
    // order plain for whoever reads a trace.
    m_calls.ioctl(m_fd, PPRELEASE, nullptr);
    m_calls.closeDevice(m_fd);
}

void PpdevPort::failOpened(std::int32_t address, const QString &what, int error)
{
    // The reason is worded from the number passed in, not from errno, so closing first cannot
    // change it. An error of 0 means that the text in what is already complete.
    m_calls.closeDevice(m_fd);
    m_fd = -1;
    throw ioPortWriteError(m_device, address, error ? what + systemReason(error) : what);
}

void PpdevPort::writeControl(std::int32_t address, std::uint8_t value) { writeRegister(PPWCONTROL, address, value); }

void PpdevPort::writeData(std::int32_t address, std::uint8_t value) { writeRegister(PPWDATA, address, value); }

void PpdevPort::writeRegister(unsigned long request, std::int32_t address, std::uint8_t value)
{
    unsigned char byte = value;
    if (const int error = m_calls.ioctl(m_fd, request, &byte))
        throw ioPortWriteError(m_device, address, systemReason(error));
}
