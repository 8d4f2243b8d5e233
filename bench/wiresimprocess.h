#pragma once
// zqx-sim playing the test line at its real speed (--wire), in a process of
// its own as the unit would be: the benchmark's far end for the wire lane.
// The simulator tells how late it handed bytes over (its pacing error), so a
// figure can be told apart from the simulator's own slack.

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

class WireSimProcess {
public:
    explicit WireSimProcess(const QStringList &extra = {});
    ~WireSimProcess();
    WireSimProcess(const WireSimProcess &) = delete;
    WireSimProcess &operator=(const WireSimProcess &) = delete;

    bool running() const { return !m_slavePath.isEmpty(); }
    QString failure() const { return m_failure; }
    // The test line's device, for the tool's COM1.
    QString slavePath() const { return m_slavePath; }
    // {p50_us, p99_us, max_us, bytes} of the pacing so far; empty on failure.
    QJsonObject pacing();

private:
    bool waitForOutput(const QByteArray &text, int timeoutMs);

    QProcess m_proc;
    QByteArray m_out;
    QString m_slavePath;
    QString m_failure;
};
