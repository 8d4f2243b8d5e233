#pragma once
// The timing of a real serial line between the PC and the unit: every
// character takes its time at the line's rate (start bit, 8 data bits, a
// parity bit when there is one, stop bit) in each direction, the unit echoes
// each byte as it arrives, and a USB adapter's latency timer may hold what
// goes to the PC until its next tick. All times are nanoseconds on the
// monotonic clock.

#include <QtGlobal>

#include <cstdint>
#include <vector>

class WireTiming {
public:
    static constexpr std::int64_t kNsPerSecond = 1000000000;

    // 10 bits without parity, 11 with.
    static int bitsPerCharacter(bool parity) { return parity ? 11 : 10; }
    // The time one character takes at `baud` (rates below 1 count as 1).
    static std::int64_t characterNs(int baud, bool parity);

    // 0 delivers each byte to the PC as its last bit arrives.
    void setUsbLatencyNs(std::int64_t ns) { m_usbLatencyNs = ns < 0 ? 0 : ns; }
    std::int64_t usbLatencyNs() const { return m_usbLatencyNs; }

    // `count` bytes written by the PC, seen by the unit's side at nowNs: when
    // each has fully reached the unit. The line from the PC carries one
    // character after another, so a write while it is busy queues behind.
    std::vector<std::int64_t> inbound(qsizetype count, std::int64_t nowNs, std::int64_t characterNs);

    // Reply bytes, byte j not to be sent before readyNs[j]: when each has
    // reached the PC, after the adapter's latency timer. The unit's line
    // sends one character after another, in the order they are handed to it
    // (a reply held back is handed over when it is due, behind what is on
    // the line then).
    std::vector<std::int64_t> outbound(const std::vector<std::int64_t> &readyNs, std::int64_t characterNs);

    // A change of the line's rate: what was on the wire is gone, the line idle.
    void reset()
    {
        m_inFreeNs = 0;
        m_outFreeNs = 0;
    }

private:
    std::vector<std::int64_t> send(const std::vector<std::int64_t> &readyNs, std::int64_t characterNs,
                                   std::int64_t &freeNs) const;

    std::int64_t m_inFreeNs = 0;
    std::int64_t m_outFreeNs = 0;
    std::int64_t m_usbLatencyNs = 0;
};
