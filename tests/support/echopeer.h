#pragma once
// The far end of a test port: answers what arrives on a pseudo-terminal's
// master, by default with the same bytes. A test replaces the answer rule to
// stay silent, corrupt or shorten the reply.

#include <QByteArray>
#include <QObject>
#include <functional>

class QSocketNotifier;

class EchoPeer : public QObject {
    Q_OBJECT
public:
    using Rule = std::function<QByteArray(const QByteArray &received)>;

    explicit EchoPeer(int masterFd, QObject *parent = nullptr);
    void setRule(Rule rule) { m_rule = std::move(rule); }
    QByteArray received() const { return m_received; }
    qint64 receivedCount() const { return m_count; }

private:
    void onReadable();

    int m_fd;
    QSocketNotifier *m_notifier;
    Rule m_rule;
    QByteArray m_received; // the newest bytes, bounded
    qint64 m_count = 0;
};
