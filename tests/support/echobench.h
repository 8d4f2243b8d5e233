#pragma once
// What a window test opens the window on: a program directory whose settings
// file maps COM1 to a pseudo-terminal with an echoing far end (and any further
// COM ports the test names) and the I/O ports to a zero-filled file, so no
// test ever touches real I/O ports; and the RecordingUi the window tells.

#include "support/echopeer.h"
#include "support/programdir.h"
#include "support/ptypair.h"
#include "support/recordingui.h"

struct EchoBench {
    EchoBench()
    {
        dir.writeIoPortStandIn(QStringLiteral("ioports.bin"));
        mapPorts();
    }

    // Writes the PORTS section anew: COM1, then `more`, then the I/O ports.
    void mapPorts(const QList<QPair<int, QString>> &more = {}) const
    {
        dir.mapPorts(QList<QPair<int, QString>>{{1, testPty.slavePath()}} + more,
                     dir.filePath(QStringLiteral("ioports.bin")));
    }

    ProgramDir dir;
    PtyPair testPty;
    RecordingUi ui;
    EchoPeer peer{testPty.masterFd()};
};
