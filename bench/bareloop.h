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

BareLoopResult runBareLoop(const QString &slavePath, int blockSize, double seconds);
