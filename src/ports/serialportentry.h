#pragma once
// One serial device as the port picker and the port listing show it.

#include <QList>
#include <QString>

struct SerialPortEntry {
    enum class State { Free, Busy, Missing };

    QString device; // the device node (/dev/ttyUSB0); for a vanished one, its name in PORTS
    QString byIdName; // its stable /dev/serial/by-id link; empty without one
    QString byPathName; // its /dev/serial/by-path link (one USB socket); empty without one
    QString description; // as the system describes the device
    QString manufacturer;
    QString serialNumber;
    QString vendorProduct; // "0403:6001"; empty when unknown
    State state = State::Free;
    QList<int> comNumbers; // named in section PORTS, ascending
    int defaultComNumber = 0; // /dev/ttyS<n-1> without a key COM<n>: n; otherwise 0
    // No serial number of its own, or the same as another adapter of its kind:
    // its by-id name may name the other one.
    bool sharedIdentity = false;

    // "free", "busy" or "missing".
    QString stateText() const;
    // "COM3, COM7", "COM1 (default)" or empty.
    QString comText() const;
    // The name an assignment writes: the by-id link where there is one, so the
    // adapter keeps its number in any USB socket and plugging order; the
    // by-path link for an adapter whose by-id name is not its own alone.
    QString nameToWrite() const;
    // True when that name is the by-path link.
    bool writtenByPath() const { return sharedIdentity && !byPathName.isEmpty(); }

    bool operator==(const SerialPortEntry &) const = default;
};
