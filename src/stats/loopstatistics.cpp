/*
 * Routes each exchange and each selection to the row of its loop and to the total in the same
 * call, so the total needs no merging later. Rows are found through LoopKey, which keeps every
 * index inside the vector sized at construction.
 */
#include "stats/loopstatistics.h"

LoopStatistics::LoopStatistics() : m_rows(LoopKey::kCount) {}

void LoopStatistics::reset()
{
    for (LoopCounters &row : m_rows)
        row = LoopCounters();
    m_total = LoopCounters();
    m_current.reset();
}

void LoopStatistics::add(const ExchangeRecord &record)
{
    m_rows[std::size_t(LoopKey::of(record.loop, record.switched).index())].add(record);
    m_total.add(record);
}

void LoopStatistics::loopSelected(std::int32_t loop, std::int64_t wallClockMs, bool switched)
{
    const LoopKey key = LoopKey::of(loop, switched);
    m_rows[std::size_t(key.index())].noteSelected(wallClockMs);
    m_total.noteSelected(wallClockMs);
    m_current = key;
}

const LoopCounters &LoopStatistics::row(LoopKey key) const
{
    // The key is normalised again because its fields are public: a hand-made key with loop 12
    // reads the "other" row.
    return m_rows[std::size_t(LoopKey::of(key.loop, key.switched).index())];
}

std::vector<LoopKey> LoopStatistics::shownRows() const
{
    std::vector<LoopKey> shown;
    for (int i = 0; i < LoopKey::kCount; ++i) {
        const LoopKey key = LoopKey::atIndex(i);
        if ((key.switched && !key.isOther()) || m_rows[std::size_t(i)].used())
            shown.push_back(key);
    }
    return shown;
}
