#pragma once
// One serial device as the port picker and the port listing show it.

#include <QList>
#include <QString>

struct SerialPortEntry {
    enum class State { Free, Busy, Missing };

    QString device; // the device node (/dev/ttyUSB0); for a vanished one, its name in PORTS
    QString byIdName; // its stable /dev/serial/by-id link; empty without one
    QString description; // as the system describes the device
    QString manufacturer;
    QString serialNumber;
    QString vendorProduct; // "0403:6001"; empty when unknown
    State state = State::Free;
    QList<int> comNumbers; // named in section PORTS, ascending
    int defaultComNumber = 0; // /dev/ttyS<n-1> without a key COM<n>: n; otherwise 0

    // "free", "busy" or "missing".
    QString stateText() const;
    // "COM3, COM7", "COM1 (default)" or empty.
    QString comText() const;
    // The name an assignment writes: the by-id link where there is one, so the
    // adapter keeps its number in any USB socket and plugging order.
    QString nameToWrite() const { return byIdName.isEmpty() ? device : byIdName; }

    bool operator==(const SerialPortEntry &) const = default;
};
