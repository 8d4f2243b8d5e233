#include "loop/parallelloopselector.h"

#include "core/conversions.h"
#include "ports/portoutput.h"

#include <utility>

ParallelLoopSelector::ParallelLoopSelector(PortOutput &output, QString overrideAddress, std::int32_t standardBase,
                                           LoopLogLine log)
      : m_output(output), m_overrideAddress(std::move(overrideAddress)), m_standardBase(standardBase),
        m_log(std::move(log))
{
}

void ParallelLoopSelector::setAddresses(QString overrideAddress, std::int32_t standardBase)
{
    m_overrideAddress = std::move(overrideAddress);
    m_standardBase = standardBase;
}

void ParallelLoopSelector::select(std::int32_t n)
{
    const std::int32_t base = m_overrideAddress.isEmpty() ? m_standardBase : HexTextToInt(m_overrideAddress);
    // Registers outside the processor's I/O ports cannot be written: such a
    // base fails the switch before it is announced and before any write (a
    // negative base would otherwise put 0 on a low port, a DMA register on a
    // PC). A base within them cannot overflow at its control register.
    checkIoPortAddress(base);
    checkIoPortAddress(base + 2);
    m_log(QStringLiteral("Setting Loop Port to ") + QString::number(n));
    const std::int32_t value = checkedSub(n, 1);
    const std::int32_t control = checkedAdd(base, 2);
    m_output.Out32(control, 0);
    m_output.Out32(base, value);
    m_output.Out32(control, 1);
    m_log(QStringLiteral("Loop Port Set to ") + QString::number(n));
}

QString ParallelLoopSelector::device() const { return m_output.device(); }
