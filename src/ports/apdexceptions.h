#pragma once
// Errors of the test port. EOpenComm and its kinds mean the port cannot be
// opened; the window ends the program on them during its guarded opening.

#include "core/errors.h"

class EAPDException : public Exception {
    using Exception::Exception;
};

class EOpenComm : public EAPDException {
public:
    EOpenComm(QString device, QString reason)
          : EAPDException(QStringLiteral("Cannot open %1: %2").arg(device, reason)), m_device(std::move(device)),
            m_reason(std::move(reason))
    {
    }
    const QString &device() const { return m_device; }
    const QString &reason() const { return m_reason; }

private:
    QString m_device;
    QString m_reason;
};

class EBadTriggerHandle : public EAPDException {
public:
    EBadTriggerHandle() : EAPDException(QStringLiteral("Bad trigger handle")) {}
};

class EBufferIsEmpty : public EAPDException {
public:
    EBufferIsEmpty() : EAPDException(QStringLiteral("Buffer is empty")) {}
};

// A line setting the device refused, or a failed read or write on an open port.
class ECommError : public EAPDException {
    using EAPDException::EAPDException;
};
