#pragma once
// How a run came to its end, as the engine tells its listeners (the run record).

#include <cstdint>

enum class RunEnd : std::uint8_t {
    Stopped, // Stop
    Closed, // Close during a run
    PortLost, // the test port's device went away
    OpenFailed, // the test port could not be opened; the program ends
};
