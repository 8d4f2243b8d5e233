/*
 * Rolls each byte first against the drop share, then against the corrupt share, drawing from one
 * generator whose state carries over between calls.
 */
#include "faultengine.h"

FaultEngine::FaultEngine(quint64 seed) : m_rng(seed) {}

bool FaultEngine::chance(double percent)
{
    if (percent <= 0)
        return false;
    if (percent >= 100)
        return true;
    // 53 random bits as a fraction in [0, 1).
    const double u = double(m_rng() >> 11) * 0x1.0p-53;
    return u * 100.0 < percent;
}

FaultEngine::Result FaultEngine::apply(const QByteArray &in, const FaultSettings &faults)
{
    Result r;
    r.out.reserve(in.size());
    for (const char c : in) {
        if (chance(faults.dropPercent)) {
            ++r.dropped;
            continue;
        }
        // Rolled just for bytes that were not dropped: with 10 percent dropped and 50 percent
        // corrupt, about 45 percent of the input comes back changed.
        if (chance(faults.corruptPercent)) {
            // A mask of 1..255 flips at least one bit.
            const auto mask = quint8(1 + m_rng() % 255);
            r.out.append(char(quint8(c) ^ mask));
            ++r.corrupted;
            continue;
        }
        r.out.append(c);
        ++r.unchanged;
    }
    return r;
}
