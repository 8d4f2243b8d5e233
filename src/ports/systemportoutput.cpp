#include "ports/systemportoutput.h"

#include "ports/ioportdevice.h"
#include "ports/kernelparallelports.h"
#include "ports/ppdevport.h"
#include "ports/systemppdevcalls.h"
#include "settings/inifile.h"

SystemPortOutput::SystemPortOutput(ComPortMap map, QString procRoot, QString devRoot, std::unique_ptr<PpdevCalls> calls)
      : m_map(std::move(map)), m_procRoot(std::move(procRoot)), m_devRoot(std::move(devRoot)),
        m_calls(calls ? std::move(calls) : std::make_unique<SystemPpdevCalls>())
{
}

SystemPortOutput::~SystemPortOutput() = default;

bool SystemPortOutput::ioPortDeviceNamed() const
{
    const IniFile file(m_map.programDir() + ComPortMap::settingsFileName());
    return !file.readString(QStringLiteral("PORTS"), QStringLiteral("IOPorts"), QString()).trimmed().isEmpty();
}

void SystemPortOutput::Out32(std::int32_t address, std::int32_t value)
{
    if (ioPortDeviceNamed()) {
        m_lastDevice = m_map.ioPortDevice();
        IoPortDevice(m_lastDevice).write(address, value);
        return;
    }
    const std::optional<QList<KernelParallelPort>> ports = kernelParallelPorts(m_procRoot);
    if (ports) {
        for (const KernelParallelPort &port : *ports) {
            if (port.base == address || port.base + 2 == address) {
                writeRegister(port.number, address, std::uint8_t(value & 0xFF), port.base != address);
                return;
            }
        }
    }
    const QString why = ports ? QStringLiteral("no parallel port known to the kernel has a register there")
                              : QStringLiteral("the kernel knows no parallel port (no %1/sys/dev/parport: is "
                                               "parport_pc loaded?)")
                                    .arg(m_procRoot);
    writeIoPortDevice(m_devRoot + QStringLiteral("/port"), address, value, why);
}

void SystemPortOutput::writeRegister(int number, std::int32_t address, std::uint8_t value, bool control)
{
    const QString device = m_devRoot + QStringLiteral("/parport%1").arg(number);
    m_lastDevice = device;
    auto found = m_claimed.find(number);
    if (found == m_claimed.end()) {
        found = m_claimed.emplace(number, std::make_unique<PpdevPort>(*m_calls, device, address)).first;
    }
    try {
        if (control)
            found->second->writeControl(address, value);
        else
            found->second->writeData(address, value);
    } catch (const EDeviceError &) {
        // Whatever broke the port (a card gone, a driver unloaded), the next
        // switch starts again with a fresh opening and claim.
        m_claimed.erase(found);
        throw;
    }
}

void SystemPortOutput::writeIoPortDevice(const QString &device, std::int32_t address, std::int32_t value,
                                         const QString &why)
{
    m_lastDevice = device;
    try {
        IoPortDevice(device).write(address, value);
    } catch (const EDeviceError &e) {
        // Say why the raw device was tried at all: the usual fix is the
        // address or the parallel-port driver, not the capability.
        throw EDeviceError(e.message() + QStringLiteral("; ") + why);
    }
}
