#pragma once
// What the serial ports do with a device beyond Qt SerialPort, once it is open:
// ask for low latency, read the line-error counters and read back the rate the
// driver holds. Widget-free; the ports pass its one diagnostic on as a signal.
//
// A USB adapter with a latency timer (FTDI) holds a short reply until the timer
// runs out, 16 ms by default, so a one-byte echo costs that long. Low latency
// brings the timer to 1 ms where the driver takes it; where sysfs still shows
// a longer timer afterwards, the operator is told once per device how to fix it.

#include "ports/linecounters.h"
#include "ports/linerate.h"

#include <QSet>
#include <QString>
#include <memory>
#include <optional>

class SerialLineIoctls;

class SerialLineTuner {
public:
    // The kernel's calls and /sys.
    SerialLineTuner();
    // sysRoot: the directory standing for /sys.
    SerialLineTuner(std::shared_ptr<SerialLineIoctls> ioctls, QString sysRoot);

    // Asks for low latency on the open port `fd` of `device` (any path naming
    // it: /dev/ttyUSB0, a /dev/serial/by-id link). Returns the line for the
    // operator when the adapter still holds bytes longer than 1 ms and this
    // tuner has not said so for that device yet; empty otherwise.
    QString tuneOpenedPort(int fd, const QString &device, const QString &portLabel);

    LineCounters counters(int fd) const;
    // Has the open port mark bytes with line errors; false where refused.
    bool markLineErrors(int fd);
    LineRate readBack(int fd, int asked) const;

    // The adapter's latency timer in ms as sysfs shows it, with the file it
    // was read from; nothing for a device without one.
    std::optional<std::pair<int, QString>> latencyTimer(const QString &device) const;

private:
    std::shared_ptr<SerialLineIoctls> m_ioctls;
    QString m_sysRoot;
    QSet<QString> m_toldAbout; // tty names
};
