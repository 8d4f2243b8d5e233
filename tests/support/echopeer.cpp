/*
 * Answers from the Qt event loop: each readable notification takes one chunk, records it and
 * writes back what the rule returns.
 */
#include "support/echopeer.h"

#include <QSocketNotifier>

#include <cerrno>
#include <unistd.h>

EchoPeer::EchoPeer(int masterFd, QObject *parent)
      : QObject(parent), m_fd(masterFd), m_notifier(new QSocketNotifier(masterFd, QSocketNotifier::Read, this)),
        m_rule([](const QByteArray &bytes) { return bytes; })
{
    connect(m_notifier, &QSocketNotifier::activated, this, &EchoPeer::onReadable);
}

void EchoPeer::onReadable()
{
    char buf[4096];
    const ssize_t n = ::read(m_fd, buf, sizeof buf);
    if (n <= 0) {
        // The notifier would keep firing on end of file or a lasting error; EAGAIN and EINTR just
        // wait for the next notification.
        if (n == 0 || (errno != EAGAIN && errno != EINTR))
            m_notifier->setEnabled(false);
        return;
    }
    const QByteArray bytes(buf, n);
    m_count += n;
    m_received.append(bytes);
    // Drops the oldest bytes: 65530 held plus 10 new loses 4, while m_count still grows by 10.
    if (m_received.size() > 65536)
        m_received.remove(0, m_received.size() - 65536);
    const QByteArray answer = m_rule(bytes);
    if (!answer.isEmpty()) [[maybe_unused]]
        auto written = ::write(m_fd, answer.constData(), size_t(answer.size()));
}
