#pragma once
// Round-trip times in microseconds, kept in a fixed number of log-linear
// buckets: exact below 64 µs, above that 32 buckets per power of two (each at
// most 1/32 of its lower bound wide), up to 2^32 µs; longer times share the
// top bucket. Minimum and maximum are kept exactly. Memory stays the same
// however long the run.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

class RoundTripHistogram {
public:
    static constexpr int kExactBelow = 64;
    static constexpr int kSubBuckets = 32;
    static constexpr int kTopPower = 32;
    static constexpr int kBucketCount = kExactBelow + (kTopPower - 6) * kSubBuckets;

    struct Bucket {
        std::uint64_t lowerUs = 0; // first value in the bucket
        std::uint64_t upperUs = 0; // last value in the bucket
        std::uint64_t count = 0;
    };

    void add(std::uint64_t us);
    void merge(const RoundTripHistogram &other);
    void clear();

    std::uint64_t count() const { return m_count; }
    std::optional<std::uint64_t> min() const;
    std::optional<std::uint64_t> max() const;
    // Nearest rank: the value at rank ceil(q * count), counted from 1; the
    // middle of its bucket, kept within [min, max]. q = 0 and q = 1 give the
    // exact minimum and maximum. Empty: no value.
    std::optional<std::uint64_t> percentile(double q) const;
    // The buckets holding values, in rising order (the distribution's chart).
    std::vector<Bucket> filledBuckets() const;

    static int bucketOf(std::uint64_t us);
    static Bucket boundsOf(int bucket);

private:
    std::array<std::uint64_t, kBucketCount> m_buckets{};
    std::uint64_t m_count = 0;
    std::uint64_t m_min = 0;
    std::uint64_t m_max = 0;
};
