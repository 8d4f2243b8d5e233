/*
 * Computes when each byte on a simulated serial line has fully arrived, without sending or waiting
 * itself. Each direction keeps the moment its line falls free, and a call both starts from it and
 * moves it on, so calls must come in the order the bytes go on the line.
 */
#include "wiretiming.h"

#include <algorithm>

// At 115200 baud without parity, 10 bits take 86805.6 ns, returned as 86806.
std::int64_t WireTiming::characterNs(int baud, bool parity)
{
    const std::int64_t rate = std::max(1, baud);
    // Rounded up: a figure of the line is never faster than the line.
    return (std::int64_t(bitsPerCharacter(parity)) * kNsPerSecond + rate - 1) / rate;
}

std::vector<std::int64_t> WireTiming::inbound(qsizetype count, std::int64_t nowNs, std::int64_t characterNs)
{
    std::vector<std::int64_t> arrivals;
    arrivals.reserve(size_t(std::max<qsizetype>(0, count)));
    std::int64_t t = std::max(nowNs, m_inFreeNs);
    for (qsizetype i = 0; i < count; ++i) {
        t += characterNs;
        arrivals.push_back(t);
    }
    m_inFreeNs = t;
    return arrivals;
}

std::vector<std::int64_t> WireTiming::outbound(const std::vector<std::int64_t> &readyNs, std::int64_t characterNs)
{
    return send(readyNs, characterNs, m_outFreeNs);
}

std::vector<std::int64_t> WireTiming::send(const std::vector<std::int64_t> &readyNs, std::int64_t characterNs,
                                           std::int64_t &freeNs) const
{
    std::vector<std::int64_t> delivered;
    delivered.reserve(readyNs.size());
    for (const std::int64_t ready : readyNs) {
        // The latency moves only the delivery, not freeNs: with a 16 ms timer a byte ending at 17
        // ms is delivered at 32 ms, one ending at exactly 16 ms at once.
        const std::int64_t end = std::max(ready, freeNs) + characterNs;
        freeNs = end;
        // The adapter hands over what it holds when its timer ticks.
        const std::int64_t at =
            m_usbLatencyNs > 0 ? (end + m_usbLatencyNs - 1) / m_usbLatencyNs * m_usbLatencyNs : end;
        delivered.push_back(at);
    }
    return delivered;
}
