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
};

// The test port's device went away during the run.
struct TestPortLoss {
    QString device;
    QString reason;
};

Q_DECLARE_METATYPE(TestPortOpenFailure)
Q_DECLARE_METATYPE(LoopSelectionFailure)
Q_DECLARE_METATYPE(TestPortLoss)
