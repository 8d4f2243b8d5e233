#pragma once
// What one benchmark run measures and for how long.

#include <QString>
#include <cstdint>

struct BenchOptions {
    double rateSeconds = 10; // in all, each lane in each mode (bare loop, script, tool)
    int rateRounds = 10; // taking turns in this many segments
    QString rateOnly; // "single" or "string": only that tool window (for profiling)
    bool rateLanes = false; // with rateOnly: the bare loop and the script still run beside it
    bool pyserialLane = true; // the rate part also times the pyserial script
    bool batchLane = true; // the rate part also times vodrik2 --batch on the window's line
    bool xcbLane = true; // the rate part runs again on a private Xvfb (xcb platform)
    bool wireLane = true; // the tool on zqx-sim --wire at 1200 to 115200 baud
    bool wireOnly = false; // only the wire lane, offscreen and on Xvfb
    bool drawOnly = false; // of the wire lane only the drawing of a received block (quick to repeat)
    double wireSeconds = 1.0; // per segment (longer where a few blocks need more)
    int wireRounds = 3;
    int singleTimeouts = 50; // silent peer, single-character exchanges
    int stringTimeouts = 50; // silent peer, string exchanges
    double idleSeconds = 10; // stopped, and pump polling a silent pump
    std::int64_t memoryExchanges = 1000000;
    double memoryBudgetSeconds = 120; // the long run stops here and is extrapolated
    int pumpPolls = 25; // real polls before the rest of the hour is simulated
    int startupRuns = 10;
    QString programDir; // start-up probe: the program directory to use
    std::int64_t spawnedNs = 0; // start-up probe: monotonic time the parent started it
    QString commit = QStringLiteral("unknown");
    QString jsonPath;
    QString historyPath; // each full run's figures appended as one JSON line
};
