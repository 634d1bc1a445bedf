#pragma once
// A stand-in for the decoder library that only counts: the feed benchmarks
// time our side of the callback, not a decoder.
#include <cstdint>

namespace bench {

struct HikCounts {
    uint64_t inputCalls = 0;
    uint64_t inputBytes = 0;
    uint64_t resetFlagCalls = 0;
};

HikCounts Counts() noexcept;
void ResetCounts() noexcept;

} // namespace bench
