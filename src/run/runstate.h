#pragma once

// The one state of a test run. Every rule that depends on "is a test going
// on" asks this, never a control's enabled state.
enum class RunState {
    Ready, // created, never started
    Running, // between Start and Stop
    Stopped, // after Stop
    Ended, // Close, or a test port the first Start could not open
};
