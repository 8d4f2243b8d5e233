#pragma once
// Which row of the statistics an exchange counts in. The unit has loops 1 to 8;
// an exchange counts under the loop selected when it began, and apart from it
// when no port selected that loop ("not switched": the loop box only says
// what the operator wired). Loop numbers outside 1 to 8 (the loop box takes
// any integer) share one "other" row per kind, so the rows stay bounded.

#include <QString>
#include <compare>
#include <cstdint>

struct LoopKey {
    static constexpr std::int32_t kOther = 0;
    static constexpr std::int32_t kLoops = 8;

    std::int32_t loop = 1; // 1 to 8, or kOther
    bool switched = true;

    static LoopKey of(std::int32_t loop, bool switched);
    bool isOther() const { return loop == kOther; }
    // "3", "3 not switched", "other", "other not switched"
    QString label() const;
    // Row order: switched loops 1 to 8, switched other, then the same not switched.
    int index() const;
    static LoopKey atIndex(int index);
    static constexpr int kCount = 2 * (kLoops + 1);

    friend bool operator==(const LoopKey &, const LoopKey &) = default;
};
