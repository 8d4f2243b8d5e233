#pragma once
// The machine's limit for the exchange: a plain loop on the pseudo-terminal's
// slave that writes a block and blocks until all of it has come back, with no
// event loop, no widgets and no serial-port layer in between.

#include <QString>
#include <cstdint>

struct BareLoopResult {
    std::int64_t exchanges = 0;
    double seconds = 0;
    double cpuSeconds = 0;
    bool ok = false;
};

// baud 0 leaves the line's rate as it is; otherwise one of the standard rates.
BareLoopResult runBareLoop(const QString &slavePath, int blockSize, double seconds, int baud = 0);
