#pragma once
// Runs a system call that may sleep without end (PPCLAIM while another driver
// holds the parallel port) on a helper thread, and interrupts it with a
// signal once the bound has passed. The call must give up on EINTR rather
// than ask again. A call the signal cannot reach (a sleep the kernel does not
// let signals end) is left to finish on its own thread; the caller goes on.

#include <chrono>
#include <functional>

// call: 0 or the system's error number. Returns what it returned, or
// ETIMEDOUT when it was still running well after the bound (its result, if
// it ever comes, is dropped: the call must then clean up after itself).
int callWithBound(const std::function<int()> &call, std::chrono::milliseconds bound);
