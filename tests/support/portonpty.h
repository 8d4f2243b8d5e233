#pragma once
// One of the tool's serial ports (TestSerialPort, LoopSerialPort) on a fresh
// pseudo-terminal: the terminal is COM<n> in a program directory of its own,
// the port is made on that map (with a tuner, where given) and open()
// selects COM<n> and opens it. The test plays the far end on `pty`.

#include "ports/comportmap.h"
#include "support/programdir.h"
#include "support/ptypair.h"

#include <utility>

// The terminal and the directory that maps it, made before the port.
struct PtyAsCom {
    explicit PtyAsCom(int com) : com(com) { dir.mapPorts({{com, pty.slavePath()}}); }

    PtyPair pty;
    ProgramDir dir;
    const int com;
};

template <class Port>
struct PortOnPty : PtyAsCom {
    template <class... Tuner>
    explicit PortOnPty(int com, Tuner &&...tuner)
          : PtyAsCom(com), port(ComPortMap(dir.path()), std::forward<Tuner>(tuner)...)
    {
    }

    // Selects COM<n> and opens it; a failure throws as the port does.
    void open()
    {
        if constexpr (requires { port.setPort(com); })
            port.setPort(com);
        else
            port.setComNumber(com);
        port.setOpen(true);
    }

    Port port;
};
