#pragma once
// The tool's side of one of the simulator's pseudo-terminals: opens the slave
// path raw, sets any baud rate the way the serial layer does (TCSETS2 with
// BOTHER) and reads with a time bound.

#include <QByteArray>
#include <QString>

class SlaveLine {
public:
    explicit SlaveLine(const QString &path);
    ~SlaveLine();
    SlaveLine(const SlaveLine &) = delete;
    SlaveLine &operator=(const SlaveLine &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    bool setBaud(int baud);
    void write(const QByteArray &bytes);
    // What arrives within timeoutMs, stopping once `atLeast` bytes came.
    QByteArray read(int atLeast, int timeoutMs);
    // What is there now, without waiting.
    QByteArray readAvailable() { return read(1 << 20, 0); }

private:
    int m_fd = -1;
};
