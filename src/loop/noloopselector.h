#pragma once
// No port selects the loop: the technician set it by hand on the unit.

#include "loop/loopselector.h"

#include <utility>

class NoLoopSelector final : public LoopSelector {
public:
    explicit NoLoopSelector(LoopLogLine log) : m_log(std::move(log)) {}

    void select(std::int32_t) override { m_log(QStringLiteral("*** LPT/COM Not Active - Loop Not Set ***")); }
    bool switches() const override { return false; }
    QString role() const override { return {}; }
    QString device() const override { return {}; }

private:
    LoopLogLine m_log;
};
