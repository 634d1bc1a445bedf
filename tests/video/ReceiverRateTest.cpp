// Streams of several rates through the real receiver at the program's pace
// (a 10 ms wait before each 1440-byte read, about 144 000 bytes a second).
#include "ReceiverTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace uMain;
using namespace videotest;

namespace {

constexpr std::size_t Chunk = 1440;
constexpr double Pace = 144'000; // bytes a second at the program's wait

struct RateCase {
    const char* name;
    double bytesPerSecond;
    double seconds;
    // The server sends a chunk only once the one before is stored, so that
    // the stream is slower than the receiver whatever the machine's load.
    bool belowThePace;
};

std::ostream& operator<<(std::ostream& out, const RateCase& c) {
    return out << c.name;
}

// What one run gave.
struct RateRun {
    Bytes stream;
    Bytes received;            // what the library took, then what StreamBuf still holds
    std::size_t maxBehind = 0; // sent but not yet stored, the most seen
    int chunks = 0;
    int streamWaits = 0;
    int skippedWaits = 0;
    int failures = 0;
};

class ReceiverRateTable : public ::testing::TestWithParam<RateCase> {
  protected:
    void SetUp() override {
        fakehik::Reset();
        fakehik::SetRecordFeedCalls(false);
    }

    RateRun Run(const RateCase& c, bool libraryPulls) {
        RateRun run;
        const std::size_t chunks = static_cast<std::size_t>(c.bytesPerSecond * c.seconds / Chunk);
        run.stream = Pattern(chunks * Chunk, 40);
        std::atomic<const ReceiverCounters*> counters{nullptr};
        std::atomic<std::size_t> maxBehind{0};
        std::atomic<bool> sentAll{false};
        LoopbackServer server([&](Peer& peer) {
            peer.Read(113);
            peer.Send(Pattern(209, 41));
            const auto start = std::chrono::steady_clock::now();
            for (std::size_t k = 0; k < chunks; ++k) {
                const auto due = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                             std::chrono::duration<double>(k * Chunk / c.bytesPerSecond));
                std::this_thread::sleep_until(due);
                if (c.belowThePace &&
                    !WaitUntil([&] { return counters.load()->chunks.load() >= static_cast<int>(k); }))
                    return;
                if (!peer.Send(run.stream.data() + k * Chunk, Chunk))
                    return;
                const std::size_t stored = static_cast<std::size_t>(counters.load()->chunks.load()) * Chunk;
                const std::size_t behind = (k + 1) * Chunk - std::min(stored, (k + 1) * Chunk);
                if (behind > maxBehind.load())
                    maxBehind.store(behind);
            }
            sentAll.store(true);
            peer.WaitClosed(60s);
        });
        ReceiverConfig config; // the program's pace and read time-out
        config.port = server.Port();
        config.connectWaitMs = 20;
        TClientHandleThread1 receiver(video, config);
        counters.store(&receiver.Counters());
        std::atomic<bool> pulling{libraryPulls};
        std::thread library([&] {
            while (pulling.load()) {
                FeedDecoder(0, 0, nullptr, nullptr);
                std::this_thread::sleep_for(1ms);
            }
        });
        receiver.SetTarget("127.0.0.1", 1);
        video.VideoStopped.store(false);
        receiver.Start();
        const bool complete = WaitUntil(
            [&] { return sentAll.load() && receiver.Counters().chunks.load() >= static_cast<int>(chunks); },
            std::chrono::milliseconds(static_cast<int>(c.seconds * 1000) + 20'000));
        pulling.store(false);
        library.join();
        // Before the shutdown, which fails the read under way.
        run.chunks = receiver.Counters().chunks.load();
        run.streamWaits = receiver.Counters().streamWaits.load();
        run.skippedWaits = receiver.Counters().skippedWaits.load();
        run.failures = receiver.Counters().failures.load();
        receiver.Shutdown();
        EXPECT_TRUE(complete) << receiver.Counters().chunks.load() << " of " << chunks << " chunks stored";
        run.received = Concat({fakehik::TakenBytes(), Stored(video.StreamBuf)});
        run.maxBehind = maxBehind.load();
        return run;
    }

    LiveVideo video;
};

// A receiver that keeps up holds back at most what arrives while the machine
// does not run it; one that keeps its pace above the pace falls behind by
// the difference every second (2.5 Mbit/s: 168 000 bytes a second more).
constexpr std::size_t MaxBehind = 256 * 1024;

TEST_P(ReceiverRateTable, KeepsUpAndStoresTheStreamWholeAndInOrder) {
    const RateCase c = GetParam();
    // Below the pace nothing is pulled: the whole stream stays in StreamBuf,
    // and every library call seen is the receiver's.
    if (c.belowThePace) {
        ASSERT_LE(c.bytesPerSecond * c.seconds, StreamBuffer::Capacity) << "the case must fit StreamBuf";
    }
    const RateRun run = Run(c, !c.belowThePace);
    EXPECT_EQ(run.received.size(), run.stream.size());
    EXPECT_EQ(Checksum(run.received), Checksum(run.stream));
    EXPECT_EQ(run.chunks * Chunk, run.stream.size());
    if (c.belowThePace) {
        EXPECT_EQ(run.skippedWaits, 0) << "a stream the pace keeps up with keeps every wait";
        // One wait, then one read, per turn; the turn after the last chunk
        // may have begun its wait already.
        EXPECT_GE(run.streamWaits, run.chunks);
        EXPECT_LE(run.streamWaits, run.chunks + 1);
        EXPECT_EQ(run.failures, 0);
        EXPECT_EQ(fakehik::Count(fakehik::Fn::ResetSourceBufFlag), run.chunks) << "one re-arm per chunk";
        EXPECT_EQ(fakehik::Count(fakehik::Fn::InputVideoData), 0);
    } else {
        EXPECT_LE(run.maxBehind, MaxBehind) << "bytes sent but not stored";
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, ReceiverRateTable,
                         ::testing::Values(RateCase{"HalfThePace", Pace / 2, 2.0, true},
                                           RateCase{"NineTenthsOfThePace", Pace * 0.9, 2.0, true},
                                           RateCase{"AtThePace", Pace, 4.0, false},
                                           RateCase{"Hd720At2500Kbps", 2'500'000 / 8.0, 4.0, false},
                                           RateCase{"FullHdAt5000Kbps", 5'000'000 / 8.0, 4.0, false}),
                         [](const ::testing::TestParamInfo<RateCase>& info) {
                             return std::string(info.param.name);
                         });

// What a stall held comes at once, more than StreamBuf holds, while the
// library takes 8 KiB a millisecond: the receiver reads it without its
// pace's waits, and leaves the rest on the connection while StreamBuf is
// full rather than overwrite its newest chunks, so the stream arrives whole.
TEST(ReceiverBacklog, ABacklogLargerThanStreamBufIsStoredWholeAtTheLibrarysSpeed) {
    fakehik::Reset();
    fakehik::SetRecordFeedCalls(false);
    const Bytes stream = Pattern(3 * StreamBuffer::Capacity / Chunk * Chunk, 42);
    LoopbackServer server([&](Peer& peer) {
        peer.Read(113);
        peer.Send(Concat({Pattern(209, 43), stream}));
        peer.WaitClosed(60s);
    });
    LiveVideo video;
    ReceiverConfig config; // the program's pace
    config.port = server.Port();
    config.connectWaitMs = 20;
    TClientHandleThread1 receiver(video, config);
    std::atomic<bool> pulling{true};
    std::thread library([&] {
        while (pulling.load()) {
            FeedDecoder(0, 0, nullptr, nullptr);
            std::this_thread::sleep_for(1ms);
        }
    });
    receiver.SetTarget("127.0.0.1", 1);
    video.VideoStopped.store(false);
    receiver.Start();
    const int chunks = static_cast<int>(stream.size() / Chunk);
    EXPECT_TRUE(WaitUntil([&] { return receiver.Counters().chunks.load() >= chunks; }, 60s))
        << receiver.Counters().chunks.load() << " of " << chunks << " chunks stored";
    pulling.store(false);
    library.join();
    const int streamWaits = receiver.Counters().streamWaits.load();
    const int roomWaits = receiver.Counters().roomWaits.load();
    receiver.Shutdown();
    const Bytes received = Concat({fakehik::TakenBytes(), Stored(video.StreamBuf)});
    EXPECT_EQ(received.size(), stream.size());
    EXPECT_EQ(Checksum(received), Checksum(stream)) << "the backlog lost or reordered bytes";
    EXPECT_GT(roomWaits, 0) << "StreamBuf never filled: the case shows nothing";
    // At the pace, every chunk would have waited its turn.
    EXPECT_LT(streamWaits, chunks / 10) << "the backlog played out at the stream's pace";
}

} // namespace
