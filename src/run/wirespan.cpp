/*
 * Stretches a reply span, counted in ticks, until it covers the wire time plus a margin.
 */
#include "run/wirespan.h"

#include "ports/triggerspan.h"

#include <algorithm>
#include <limits>

std::int64_t wireTimeMs(std::int64_t characters, std::int64_t baud, bool parity)
{
    const std::int64_t rate = std::max<std::int64_t>(1, baud);
    const std::int64_t bits = std::max<std::int64_t>(0, characters) * lineBitsPerCharacter(parity);
    // Adding rate - 1 rounds up: 1010 bits at 1200 baud give 842 ms, not 841.
    return (bits * 1000 + rate - 1) / rate;
}

std::int32_t wireSpanTicks(std::int32_t ticks, std::int64_t wireCharacters, std::int64_t baud, bool parity)
{
    const std::int64_t wire = wireTimeMs(wireCharacters, baud, parity);
    // For those 842 ms: 842 + 211 + 110 = 1163 ms, or 22 ticks of 55 ms.
    const std::int64_t needMs = wire + (wire + 3) / 4 + kWireSpanMarginMs;
    // A span of T ticks lasts at least T ticks.
    const std::int64_t needTicks = (needMs + kTickMs - 1) / kTickMs;
    return std::int32_t(std::min<std::int64_t>(std::max<std::int64_t>(ticks, needTicks),
                                               std::numeric_limits<std::int32_t>::max()));
}
