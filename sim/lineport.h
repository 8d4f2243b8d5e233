#pragma once
// One serial line of the simulated unit: either a pseudo-terminal made here
// (the tool opens its slave path) or a real serial device for a null-modem
// cable to a second PC. Reads arrive as a signal; writes never block and are
// held in a bounded queue while the line is full.

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QString>

#include <memory>

class LinePort : public QObject {
    Q_OBJECT
public:
    struct Settings {
        int baud = 0;
        int dataBits = 8;
        char parity = 'N'; // N, E or O
        int stopBits = 1;
        QString text() const; // "9600 8N1"
        bool operator==(const Settings &) const = default;
    };

    static constexpr qsizetype kMaxQueued = 64 * 1024;

    ~LinePort() override;
    static std::unique_ptr<LinePort> openPty(QString *error);
    // parity: 'N', 'E' or 'O'.
    static std::unique_ptr<LinePort> openDevice(const QString &path, int baud, char parity, QString *error);

    bool isPty() const { return m_slave >= 0; }
    // What the tool opens: the slave path, or the real device.
    const QString &devicePath() const { return m_path; }
    // For a pseudo-terminal what the tool set on its side; for a device what was configured.
    Settings settings() const;
    // Queues bytes for sending; returns how many did not fit and were discarded.
    qsizetype send(const QByteArray &bytes);
    qsizetype queued() const { return m_out.size(); }
    // For a writer that times its own bytes (the simulated wire).
    int descriptor() const { return m_fd; }

Q_SIGNALS:
    void received(const QByteArray &bytes);
    void failed(const QString &why);

private:
    LinePort(int fd, int slave, QString path, Settings configured);
    void onReadable();
    void flushOut();

    int m_fd = -1; // the master, or the device
    int m_slave = -1; // kept open so the pseudo-terminal outlives the tool's closing it
    QString m_path;
    Settings m_configured;
    QByteArray m_out;
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
};
