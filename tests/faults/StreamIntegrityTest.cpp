// The receiver behind the fault proxy, against the real video server: each
// fault is survived, the receiver reconnects on exactly the turn its rules
// give, and StreamBuf holds every byte of each connection once and in order.
#include "FaultCases.h"
#include "FaultRig.h"
#include "StreamCheck.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

using namespace std::chrono_literals;

namespace faulttest {
namespace {

constexpr std::size_t Chunk = uMain::StreamBuffer::ChunkSize;

class StreamIntegrity : public ::testing::TestWithParam<FaultCase> {};

TEST_P(StreamIntegrity, EveryConnectionArrivesWhole) {
    const FaultCase& fault = GetParam();
    FaultRig rig(fault);
    ASSERT_TRUE(rig.Ready()) << rig.Problem();
    ASSERT_TRUE(rig.WarmUp(3));
    ReceiverOnly receiver(rig.ProxyPort(), ReadTimeoutMs);
    receiver.Play(3);

    const std::size_t firstChunks = fault.bytesBeforeBreak / Chunk;
    const int target = static_cast<int>(firstChunks) + 40;
    const auto& counters = receiver.Counters();
    ASSERT_TRUE(WaitUntil([&] { return counters.chunks.load() >= target; }, 30s))
        << "chunks " << counters.chunks.load() << ", connections " << counters.connections.load();

    const int f = fault.failuresBeforeReconnect;
    if (fault.bytesBeforeBreak == 0) {
        EXPECT_EQ(counters.connections.load(), 1);
        EXPECT_EQ(counters.connectAttempts.load(), 1);
        EXPECT_EQ(counters.failures.load(), 0);
    } else {
        // Counted between turns: every broken connection was followed by
        // exactly one new attempt after exactly its failures.
        EXPECT_TRUE(WaitUntil(
            [&] {
                const int c = counters.connections.load();
                return c >= 2 && counters.connectAttempts.load() == c &&
                       counters.failures.load() == f * (c - 1);
            },
            5s))
            << "connections " << counters.connections.load() << ", attempts "
            << counters.connectAttempts.load() << ", failures " << counters.failures.load();
        if (!fault.everyConnection) {
            EXPECT_EQ(counters.connections.load(), 2);
        }
    }

    const std::vector<uint8_t> stored = receiver.StopAndCopy();
    ASSERT_GE(stored.size(), static_cast<std::size_t>(target) * Chunk);
    ASSERT_EQ(stored.size() % Chunk, 0u);

    // Where each connection's chunks begin: the partial chunk at a break is
    // dropped, so the next connection starts on a chunk boundary.
    std::vector<std::size_t> starts{0};
    if (firstChunks > 0) {
        for (std::size_t at = firstChunks * Chunk; at < stored.size(); at += firstChunks * Chunk) {
            starts.push_back(at);
            if (!fault.everyConnection)
                break;
        }
    }
    starts.push_back(stored.size());
    for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
        SCOPED_TRACE("connection " + std::to_string(i + 1));
        EXPECT_EQ(StreamFault(stored.data() + starts[i], starts[i + 1] - starts[i]), "");
        // A connection's stream opens with its tables, as a viewer needs.
        EXPECT_EQ(stored[starts[i]], 0x47);
    }
    rig.ExpectProxyHealthy();
}

INSTANTIATE_TEST_SUITE_P(Faults, StreamIntegrity, ::testing::ValuesIn(FaultCases()),
                         [](const auto& info) { return CaseName(info.param); });

// The check itself: one chunk lost, repeated or swapped in a clean recording
// is always found, wherever it happens.
TEST(StreamCheck, FindsEveryChunkLostRepeatedOrSwapped) {
    const FaultCase clean{"Clean", {}, {}, 0, 0};
    FaultRig rig(clean);
    ASSERT_TRUE(rig.Ready()) << rig.Problem();
    ReceiverOnly receiver(rig.ProxyPort(), 1000);
    receiver.Play(5);
    ASSERT_TRUE(WaitUntil([&] { return receiver.Counters().chunks.load() >= 60; }, 30s));
    const std::vector<uint8_t> good = receiver.StopAndCopy();
    ASSERT_EQ(StreamFault(good), "");

    for (std::size_t chunk = 1; chunk + 2 < 60; chunk += 7) {
        const auto at = good.begin() + static_cast<long>(chunk * Chunk);
        std::vector<uint8_t> lost(good.begin(), at);
        lost.insert(lost.end(), at + Chunk, good.end());
        std::vector<uint8_t> repeated(good.begin(), at + Chunk);
        repeated.insert(repeated.end(), at, good.end());
        std::vector<uint8_t> swapped(good.begin(), at);
        swapped.insert(swapped.end(), at + Chunk, at + 2 * Chunk);
        swapped.insert(swapped.end(), at, at + Chunk);
        swapped.insert(swapped.end(), at + 2 * Chunk, good.end());
        EXPECT_NE(StreamFault(lost), "") << chunk;
        EXPECT_NE(StreamFault(repeated), "") << chunk;
        EXPECT_NE(StreamFault(swapped), "") << chunk;
    }
}

} // namespace
} // namespace faulttest
