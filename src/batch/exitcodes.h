#pragma once
// The exit codes of batch mode and the port listing, as --help documents them
// (the BSD sysexits values where one fits, the shell's 128+signal otherwise).

namespace ExitCode {
constexpr int kPassed = 0; // every loop within its limits
constexpr int kFailed = 1; // at least one loop over its limits
constexpr int kUnitSilent = 3; // the run's first exchanges all timed out: the unit answers nothing
constexpr int kUsage = 64; // bad command line
constexpr int kUnavailable = 69; // a port or device missing or in use
constexpr int kIoError = 74; // the device was lost during the run
constexpr int kNoPermission = 77; // the system refused a device
constexpr int kSignalBase = 128; // + SIGINT (130) or SIGTERM (143)
} // namespace ExitCode
