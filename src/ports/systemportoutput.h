#pragma once
// The window's port output on a real machine. An address that is the data or
// the control register of a parallel port the kernel knows (its base in
// <procRoot>/sys/dev/parport/parport<N>/base-addr) goes through ppdev,
// <devRoot>/parport<N>, which needs only group lp; every other address goes
// to the I/O-port device <devRoot>/port (which needs CAP_SYS_RAWIO). With the key
// "IOPorts" in section PORTS the I/O-port device it names takes every write
// and no parallel port is looked for: a plain file there stands in for the
// ports in tests and the simulator.

#include "ports/comportmap.h"
#include "ports/portoutput.h"
#include "ports/ppdevcalls.h"

#include <QString>
#include <map>
#include <memory>

class PpdevPort;

class SystemPortOutput final : public PortOutput {
public:
    // calls: the ppdev system calls; null for the real ones. lockDir: where
    // the copies of the tool lock the parallel ports; empty for the system's.
    explicit SystemPortOutput(ComPortMap map, QString procRoot = QStringLiteral("/proc"),
                              QString devRoot = QStringLiteral("/dev"), std::unique_ptr<PpdevCalls> calls = {},
                              QString lockDir = {});
    ~SystemPortOutput() override;

    // The mapping and the kernel's ports are looked up at each call, so an
    // edit of the settings file or a driver loaded later holds from the next
    // write on. A parallel port once claimed stays claimed until the end.
    void Out32(std::int32_t address, std::int32_t value) override;
    QString device() const override { return m_lastDevice; }

private:
    bool ioPortDeviceNamed() const;
    // Opens and claims parport<number> on first use: refused at once while
    // another copy of the tool or another driver holds it, and never waited
    // for longer than the claim's bound.
    std::unique_ptr<PpdevPort> claimParallelPort(int number, std::int32_t address);
    void writeRegister(int number, std::int32_t address, std::uint8_t value, bool control);
    void writeIoPortDevice(const QString &device, std::int32_t address, std::int32_t value, const QString &why);

    ComPortMap m_map;
    QString m_procRoot;
    QString m_devRoot;
    QString m_lockDir;
    std::unique_ptr<PpdevCalls> m_calls;
    // After m_calls, so the ports are released before the calls go.
    std::map<int, std::unique_ptr<PpdevPort>> m_claimed; // by N of parport<N>
    QString m_lastDevice;
};
