/*
 * Sorts times into buckets by their highest set bit and the five bits after it, and turns bucket
 * numbers back into ranges for percentiles and charts. bucketOf and boundsOf must stay inverse to
 * each other, since values are stored by the one and read back by the other.
 */
#include "stats/roundtriphistogram.h"

#include <algorithm>
#include <bit>
#include <cmath>

int RoundTripHistogram::bucketOf(std::uint64_t us)
{
    if (us < std::uint64_t(kExactBelow))
        return int(us);
    const int power = std::bit_width(us) - 1; // 6 and up
    if (power >= kTopPower)
        return kBucketCount - 1;
    const int shift = power - 5;
    // For 100 µs, power is 6 and shift 1, so 100 >> 1 = 50 and the bucket is 64 + 0 + 50 - 32 =
    // 82. The shifted value is always 32 to 63, hence the subtraction.
    return kExactBelow + (power - 6) * kSubBuckets + int(us >> shift) - kSubBuckets;
}

RoundTripHistogram::Bucket RoundTripHistogram::boundsOf(int bucket)
{
    if (bucket < kExactBelow)
        return {std::uint64_t(bucket), std::uint64_t(bucket), 0};
    // Bucket 82 gives power 6, sub 18 + 32 = 50 and width 2, so it spans 100 to 101 µs.
    const int power = 6 + (bucket - kExactBelow) / kSubBuckets;
    const std::uint64_t sub = std::uint64_t((bucket - kExactBelow) % kSubBuckets + kSubBuckets);
    const std::uint64_t width = std::uint64_t(1) << (power - 5);
    return {sub * width, sub * width + width - 1, 0};
}

void RoundTripHistogram::add(std::uint64_t us)
{
    ++m_buckets[std::size_t(bucketOf(us))];
    // m_count must still be the old count here: the zero in an empty histogram's m_min is no
    // measured value.
    m_min = m_count == 0 ? us : std::min(m_min, us);
    m_max = m_count == 0 ? us : std::max(m_max, us);
    ++m_count;
}

void RoundTripHistogram::merge(const RoundTripHistogram &other)
{
    // An empty histogram's zero minimum would otherwise become the merged minimum.
    if (other.m_count == 0)
        return;
    for (std::size_t i = 0; i < m_buckets.size(); ++i)
        m_buckets[i] += other.m_buckets[i];
    m_min = m_count == 0 ? other.m_min : std::min(m_min, other.m_min);
    m_max = m_count == 0 ? other.m_max : std::max(m_max, other.m_max);
    m_count += other.m_count;
}

void RoundTripHistogram::clear() { *this = RoundTripHistogram(); }

std::optional<std::uint64_t> RoundTripHistogram::min() const
{
    if (m_count == 0)
        return std::nullopt;
    return m_min;
}

std::optional<std::uint64_t> RoundTripHistogram::max() const
{
    if (m_count == 0)
        return std::nullopt;
    return m_max;
}

std::optional<std::uint64_t> RoundTripHistogram::percentile(double q) const
{
    if (m_count == 0)
        return std::nullopt;
    q = std::clamp(q, 0.0, 1.0);
    // The small subtraction absorbs rounding in the product: 0.07 * 100 comes out just above 7 in
    // floating point and would otherwise give rank 8.
    const auto rank = std::max<std::uint64_t>(1, std::uint64_t(std::ceil(q * double(m_count) - 1e-9)));
    if (rank <= 1)
        return m_min;
    if (rank >= m_count)
        return m_max;
    std::uint64_t seen = 0;
    for (int i = 0; i < kBucketCount; ++i) {
        seen += m_buckets[std::size_t(i)];
        if (seen >= rank) {
            const Bucket b = boundsOf(i);
            // If every value is 1050, the bucket 1024 to 1055 has its middle at 1039, which the
            // clamp raises to 1050.
            return std::clamp(b.lowerUs + (b.upperUs - b.lowerUs) / 2, m_min, m_max);
        }
    }
    return m_max;
}

std::vector<RoundTripHistogram::Bucket> RoundTripHistogram::filledBuckets() const
{
    std::vector<Bucket> filled;
    for (int i = 0; i < kBucketCount; ++i) {
        if (m_buckets[std::size_t(i)] == 0)
            continue;
        Bucket b = boundsOf(i);
        b.count = m_buckets[std::size_t(i)];
        // The top bucket also takes longer times, so its upper end is stretched to the true
        // maximum.
        if (i == kBucketCount - 1)
            b.upperUs = std::max(b.upperUs, m_max);
        filled.push_back(b);
    }
    return filled;
}
