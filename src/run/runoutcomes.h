#pragma once
// What went wrong in a run, as the engine tells its front ends: typed, so a
// front end decides what follows (a message, the program's end, an exit
// code) without reading any text. The reason is the system's own words, for
// the operator; nothing decides on it.

#include "ports/apdexceptions.h"

#include <QMetaType>
#include <QString>
#include <cstdint>

// The test port would not open (at Start, a baud change or a sweep).
struct TestPortOpenFailure {
    OpenFailureKind kind = OpenFailureKind::Other;
    QString comNumber; // as the setup names it, "1"
    QString device; // the device behind it, "/dev/ttyUSB0"
    QString reason;
};

// A loop selection failed; loop switching is off from here on.
struct LoopSelectionFailure {
    std::int32_t loop = 0;
    QString device; // the device that was to carry the switch, empty when unknown
    QString reason;
    QString lptPort; // the loop port box as the operator filled it in, "1"
};

// The test port's device went away.
struct TestPortLoss {
    QString portName; // as the front end names the port: "COM1", or the device given
    QString device;
    QString reason;
    // "Test port COM1 (/dev/ttyUSB0): reason"; the device once when it is the name.
    QString text() const;
};

// An error left one of the run's operations (a handler, the idle step): the
// operator has seen the default error report with its reason. An error in
// the idle step or in Start leaves the exchanges halted until the next Start.
struct OperationFailure {
    enum class Kind : std::uint8_t {
        Setup, // a setup text that is no number, a count that overflows
        Port, // the test port or a device refused or went wrong
        Other,
    };
    Kind kind = Kind::Other;
    QString reason;
};

Q_DECLARE_METATYPE(TestPortOpenFailure)
Q_DECLARE_METATYPE(LoopSelectionFailure)
Q_DECLARE_METATYPE(TestPortLoss)
Q_DECLARE_METATYPE(OperationFailure)
