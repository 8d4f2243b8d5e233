#pragma once
// Stands in for the kernel's serial driver calls: answers as told and records
// each call with the descriptor it got, so a test sees what was asked in which
// order.

#include "ports/seriallineioctls.h"

#include <QStringList>

class RecordingSerialIoctls : public SerialLineIoctls {
public:
    bool requestLowLatency(int fd) override
    {
        calls << QStringLiteral("low latency %1").arg(fd);
        return lowLatencyTaken;
    }
    LineCounters readCounters(int fd) override
    {
        calls << QStringLiteral("counters %1").arg(fd);
        return counters;
    }
    bool markLineErrors(int fd) override
    {
        calls << QStringLiteral("marks %1").arg(fd);
        return marksTaken;
    }
    std::optional<int> readLineRate(int fd) override
    {
        calls << QStringLiteral("line rate %1").arg(fd);
        return lineRate;
    }

    bool lowLatencyTaken = true;
    bool marksTaken = true;
    LineCounters counters;
    std::optional<int> lineRate;
    QStringList calls;
};
