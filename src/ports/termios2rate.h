#pragma once
// The output rate a terminal device holds, custom rates included (TCGETS2).
// Kept apart: the kernel's termios2 header clashes with the C library's
// <termios.h>, so its one user includes nothing else of the kind.

#include <optional>

std::optional<int> readOutputRate(int fd);
