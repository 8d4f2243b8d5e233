#pragma once
// The script lane: pyserialloop.py (a short pyserial loop doing the tool's
// exchange) run by Debian's python3 on a given line for a given time. The
// line's far end is whatever echo peer the caller has on it.

#include <QString>
#include <cstdint>

struct PyserialLoopResult {
    std::int64_t exchanges = 0; // errors included, as the tool counts them
    std::int64_t errors = 0;
    double seconds = 0;
    double cpuUser = 0;
    double cpuSys = 0;
    QString skipped; // why the lane could not run here (nothing measured)
    QString failed; // why the script stopped with an error (nothing measured)

    bool measured() const { return skipped.isEmpty() && failed.isEmpty(); }
};

// At `baud`; the read time-out is the tool's span, or longer where the wire needs it.
PyserialLoopResult runPyserialLoop(const QString &slavePath, bool stringMode, double seconds, int baud = 57600);
