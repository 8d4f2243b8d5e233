#pragma once
// How a run came to its end: what the engine tells its listeners, and what
// the run record says (Running while the run goes on, for the periodic write).

#include <cstdint>

enum class RunEnd : std::uint8_t {
    Running, // not ended: a write during the run
    Stopped, // Stop, or batch mode ending its run
    Closed, // Close, or the window closed during a run
    PortLost, // the test port's device went away
    Interrupted, // SIGINT / SIGTERM (and SIGHUP to the window) ended the program
    OpenFailed, // the test port could not be opened
};
