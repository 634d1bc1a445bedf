#pragma once
// Counts every allocation made through the global operator new of this
// program, so that benchmarks can report allocations per call.
#include <cstdint>

namespace bench {

// Allocations since the program started, all threads.
uint64_t AllocationCount() noexcept;

} // namespace bench
