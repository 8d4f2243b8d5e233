#pragma once
// Errors of the test port. EOpenComm and its kinds mean the port cannot be
// opened; the window ends the program on them during its guarded opening.

#include "core/errors.h"

#include <cstdint>

class EAPDException : public Exception {
    using Exception::Exception;
};

// Why a port would not open: the device is not there, the system refused
// this user, another program holds it, or something else went wrong.
enum class OpenFailureKind : std::uint8_t { Missing, Refused, InUse, Other };

class EOpenComm : public EAPDException {
public:
    EOpenComm(QString device, QString reason, OpenFailureKind kind = OpenFailureKind::Other)
          : EAPDException(QStringLiteral("Cannot open %1: %2").arg(device, reason)), m_device(std::move(device)),
            m_reason(std::move(reason)), m_kind(kind)
    {
    }
    const QString &device() const { return m_device; }
    const QString &reason() const { return m_reason; }
    OpenFailureKind kind() const { return m_kind; }

private:
    QString m_device;
    QString m_reason;
    OpenFailureKind m_kind;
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
