#pragma once
// Selects the loop on the parallel port: the loop number less one on the
// data lines, latched by the control register (0, the data, then 1).

#include "loop/loopselector.h"

class PortOutput;

class ParallelLoopSelector final : public LoopSelector {
public:
    // overrideAddress: the base address in hexadecimal digits as the
    // operator typed it; empty for standardBase.
    ParallelLoopSelector(PortOutput &output, QString overrideAddress, std::int32_t standardBase, LoopLogLine log);

    // The addresses as they are at the next selection.
    void setAddresses(QString overrideAddress, std::int32_t standardBase);

    void select(std::int32_t n) override;
    bool switches() const override { return true; }
    QString role() const override { return QStringLiteral("port output"); }
    QString device() const override;

private:
    PortOutput &m_output;
    QString m_overrideAddress;
    std::int32_t m_standardBase;
    LoopLogLine m_log;
};
