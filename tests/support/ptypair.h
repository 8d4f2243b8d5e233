#pragma once
// A pseudo-terminal pair for tests: the code under test opens slavePath()
// through the real port layer, the test plays the far end on the master.
// Both ends are raw, so no line discipline adds echo or \r\n.

#include <QByteArray>
#include <QString>

class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    bool isValid() const { return m_master >= 0; }
    QString slavePath() const { return m_slavePath; }
    int masterFd() const { return m_master; }

    void write(const QByteArray &bytes);
    // Reads what arrives within timeoutMs, stopping early once `atLeast` bytes came.
    QByteArray read(int atLeast, int timeoutMs = 2000);
    // Waits, dispatching no event, until the driver holds `count` bytes the
    // slave end has not read; false when timeoutMs passed first.
    bool waitForSlaveInput(int count, int timeoutMs = 10000) const;
    // The line speed the slave end currently holds (custom rates included).
    int slaveBaudRate() const;
    // Closes the master, as if the cable were pulled.
    void closeMaster();

private:
    int m_master = -1;
    int m_slaveKeep = -1; // keeps the slave alive while the tool closes and reopens it
    QString m_slavePath;
};
