#pragma once
// The machine's limit for the exchange: a plain loop on the pseudo-terminal's
// slave that writes a block and blocks until all of it has come back, with no
// event loop, no widgets and no serial-port layer in between.

#include <QString>
#include <cstdint>
#include <functional>

struct BareLoopResult {
    std::int64_t exchanges = 0;
    double seconds = 0;
    double cpuSeconds = 0;
    bool ok = false;
};

// baud 0 leaves the line's rate as it is; otherwise one of the standard rates.
// beforeEach, when given, runs before every exchange with the monotonic time
// in ns (what runs beside the exchanges on the same thread).
BareLoopResult runBareLoop(const QString &slavePath, int blockSize, double seconds, int baud = 0,
                           const std::function<void(std::int64_t nowNs)> &beforeEach = {});
