/*
 * Sends a register write to one of three places, chosen afresh at each call: the device the
 * settings name, a claimed parallel port, or the raw port device as the fallback. For a parallel
 * port, Out32 matches the address to a register, writeRegister finds or adds the claim in
 * m_claimed, and claimParallelPort does the opening. Failures travel up as exceptions, and
 * m_lastDevice is set before the attempt, so device() names the target even after a failed write.
 */
#include "ports/systemportoutput.h"

#include "ports/ioportdevice.h"
#include "ports/kernelparallelports.h"
#include "ports/parallelportlock.h"
#include "ports/ppdevport.h"
#include "ports/systemppdevcalls.h"
#include "settings/inifile.h"

SystemPortOutput::SystemPortOutput(ComPortMap map, QString procRoot, QString devRoot, std::unique_ptr<PpdevCalls> calls,
                                   QString lockDir)
      : m_map(std::move(map)), m_procRoot(std::move(procRoot)), m_devRoot(std::move(devRoot)),
        m_lockDir(lockDir.isEmpty() ? ParallelPortLock::lockDirectory() : std::move(lockDir)),
        m_calls(calls ? std::move(calls) : std::make_unique<SystemPpdevCalls>())
{
}

// Defined here, where PpdevPort is a complete type: the header only declares it, and destroying
// m_claimed needs the full class.
SystemPortOutput::~SystemPortOutput() = default;

bool SystemPortOutput::ioPortDeviceNamed() const
{
    // Reads the file anew at each call; a key that is absent or holds only blanks counts as not
    // named.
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
            // With base 888, address 888 is the data register and 890 the control register; 889
            // matches neither, so the search goes on. Only the low byte is written: 511 goes out
            // as 255.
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
    // The reason reaches the user only if this write fails.
    writeIoPortDevice(m_devRoot + QStringLiteral("/port"), address, value, why);
}

void SystemPortOutput::writeRegister(int number, std::int32_t address, std::uint8_t value, bool control)
{
    const QString device = m_devRoot + QStringLiteral("/parport%1").arg(number);
    m_lastDevice = device;
    auto found = m_claimed.find(number);
    // Claiming stays outside the try below: when it throws, nothing has been added to the map and
    // found is still the end iterator, which erase must not be given.
    if (found == m_claimed.end())
        found = m_claimed.emplace(number, claimParallelPort(number, address)).first;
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

namespace {
QString heldBy(int number, const QString &holder)
{
    if (holder.startsWith(QLatin1String("ppdev")))
        return QStringLiteral("parport%1 is held by %2, another program using /dev/parport%1 (fuser -v /dev/parport%1"
                              " names it)")
            .arg(number)
            .arg(holder);
    return QStringLiteral("parport%1 is held by the driver %2 (stop what prints or talks through it)")
        .arg(number)
        .arg(holder);
}
} // namespace

std::unique_ptr<PpdevPort> SystemPortOutput::claimParallelPort(int number, std::int32_t address)
{
    const QString device = m_devRoot + QStringLiteral("/parport%1").arg(number);
    // Another copy of the tool first: its claim shows as just "ppdev<N>".
    std::unique_ptr<ParallelPortLock> lock;
    try {
        lock = std::make_unique<ParallelPortLock>(m_lockDir, number);
    } catch (const EDeviceError &e) {
        throw ioPortWriteError(device, address, e.message());
    }
    // A claim now would only sleep until the holder lets go.
    const QString holder = parallelPortHolder(m_procRoot, number);
    // Throwing here also destroys the lock object taken above, so a refused attempt does not keep
    // it.
    if (!holder.isEmpty())
        throw ioPortWriteError(device, address, heldBy(number, holder));
    try {
        return std::make_unique<PpdevPort>(*m_calls, device, address, std::move(lock));
    } catch (const EDeviceError &e) {
        // A claim given up: name whoever took the port meanwhile.
        const QString taken = parallelPortHolder(m_procRoot, number);
        // With no holder to name, the first error goes on unchanged; otherwise the holder is
        // appended to its message.
        if (taken.isEmpty())
            throw;
        throw EDeviceError(e.message() + QStringLiteral("; ") + heldBy(number, taken));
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
