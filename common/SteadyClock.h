#pragma once
// The one clock the decoder library and its host pace pictures by: the
// library names delays on it, and the host turns them into moments on it.
#include <chrono>
#include <cstdint>

namespace common {

inline int64_t SteadyMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace common
