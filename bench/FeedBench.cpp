// FeedDecoder at the fill levels where its path changes, and the receiver's
// append, each with the allocations it makes per call.
#include "bench/AllocCounter.h"
#include "bench/CountingHik.h"
#include "video/LiveVideo.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace {

using uMain::StreamBuffer;

std::vector<uint8_t> Pattern(std::size_t length) {
    std::vector<uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<uint8_t>(i * 131 + 7);
    return bytes;
}

// One feed per iteration from the given fill level; the refill between feeds
// is not timed and its allocations are not counted.
void BM_FeedDecoder(benchmark::State& state) {
    const auto level = static_cast<std::size_t>(state.range(0));
    uMain::LiveVideo video;
    const std::vector<uint8_t> data = Pattern(StreamBuffer::Capacity);
    bench::ResetCounts();
    uint64_t allocs = 0;
    for (auto _ : state) {
        video.StreamBuf.Assign(data.data(), level);
        const uint64_t before = bench::AllocationCount();
        const auto start = std::chrono::steady_clock::now();
        FeedDecoder(0, 0, nullptr, nullptr);
        const auto end = std::chrono::steady_clock::now();
        allocs += bench::AllocationCount() - before;
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    const bench::HikCounts counts = bench::Counts();
    state.counters["allocs/call"] =
        benchmark::Counter(static_cast<double>(allocs), benchmark::Counter::kAvgIterations);
    state.counters["bytes/call"] =
        benchmark::Counter(static_cast<double>(counts.inputBytes), benchmark::Counter::kAvgIterations);
    state.counters["fill_after"] = static_cast<double>(video.StreamBuf.FillLevel());
}
BENCHMARK(BM_FeedDecoder)
    ->ArgName("fill")
    ->Arg(0)
    ->Arg(8192)
    ->Arg(8193)
    ->Arg(StreamBuffer::Capacity)
    ->UseManualTime();

// Appends into a buffer that is emptied whenever it fills, as a stream that
// the decoder keeps up with: the ordinary case.
void BM_AppendGrowing(benchmark::State& state) {
    uMain::LiveVideo video;
    const std::vector<uint8_t> chunk = Pattern(StreamBuffer::ChunkSize);
    const std::size_t perFill = StreamBuffer::Capacity / StreamBuffer::ChunkSize;
    std::size_t n = 0;
    const uint64_t before = bench::AllocationCount();
    for (auto _ : state) {
        if (n++ % perFill == 0)
            video.StreamBuf.Empty();
        video.StreamBuf.Append(chunk.data());
    }
    state.counters["allocs/call"] = benchmark::Counter(static_cast<double>(bench::AllocationCount() - before),
                                                       benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_AppendGrowing);

// Appends into a full buffer: each chunk overwrites the newest one.
void BM_AppendFull(benchmark::State& state) {
    uMain::LiveVideo video;
    const std::vector<uint8_t> data = Pattern(StreamBuffer::Capacity);
    video.StreamBuf.Assign(data.data(), data.size());
    const uint64_t before = bench::AllocationCount();
    for (auto _ : state)
        video.StreamBuf.Append(data.data());
    state.counters["allocs/call"] = benchmark::Counter(static_cast<double>(bench::AllocationCount() - before),
                                                       benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_AppendFull);

} // namespace
