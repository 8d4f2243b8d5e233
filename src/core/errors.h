#pragma once
// The tool's exception family. Handlers raise these; the one error helper of
// the window turns whatever leaves a handler into the default error report.

#include <QString>
#include <exception>

class Exception : public std::exception {
public:
    explicit Exception(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// A text that is no number.
class EConvertError : public Exception {
    using Exception::Exception;
};

// Overflow of checked integer arithmetic.
class EIntOverflow : public Exception {
public:
    EIntOverflow() : Exception(QStringLiteral("Integer overflow")) {}
};

// A silent end of the current handler: reported to nobody (used after the
// program has been asked to end).
class EAbort : public Exception {
public:
    EAbort() : Exception(QStringLiteral("Operation aborted")) {}
};

// A device the system refuses (port output, loop port): carries the device and
// the system's reason.
class EDeviceError : public Exception {
    using Exception::Exception;
};
