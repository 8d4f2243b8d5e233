#pragma once
// The rate asked of a serial port and the rate its driver reports back after
// setting it (TCGETS2). A UART divides a clock and can only come near some
// rates; drivers that know this (CP210x, PL2303) report the rate they made.

#include <QString>
#include <optional>

struct LineRate {
    int asked = 0;
    std::optional<int> line; // nothing when the driver could not be asked

    bool differs() const { return line && *line != asked; }
    // "asked 5787, line 5791" when the two differ; empty otherwise.
    QString text() const;

    bool operator==(const LineRate &) const = default;
};
