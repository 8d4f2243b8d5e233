#pragma once
// The pump panel's baud sweep: every poll is a round; once the rounds the
// panel asks for are done, the rate moves by the step, up or down, and the
// count starts again. The setup is read when a round ends, so what the
// operator types meanwhile takes effect at once.

#include <cstdint>
#include <optional>

class RunSetup;

class PumpSweep {
public:
    // A poll ended: the next rate when it completed the rounds. Raises the
    // setup's conversion error for a text that is no number, and
    // EIntOverflow for a count or rate past the 32-bit range.
    std::optional<std::int32_t> afterPoll(const RunSetup &setup);
    // The window's creation starts the count.
    void restart() { m_rounds = 0; }

private:
    std::int32_t m_rounds = 0;
};
