/*
 * Checks that a video pipeline stops quickly whatever its receiver is waiting for. Each case uses
 * a scripted loopback server, or a BlackHole whose connects stay pending, to bring the receiver
 * into one state, then times StopVideo followed by Shutdown. A second thread calls FeedDecoder
 * from before the start until after the release, so teardown is tested against live callbacks. The
 * receiver's counters and short sleeps establish the state before the clock starts.
 */
#include "ReceiverTestSupport.h"
#include "video/VideoPipeline.h"

#include <gtest/gtest.h>

using namespace uMain;
using namespace videotest;

namespace {

class NullPanel : public IVideoPanel {
  public:
    unsigned long WindowId() override { return 1; }
    void Show() override {}
    void Hide() override {}
    void Repaint() override {}
};

enum class Doing { Idle, Connecting, ReadingReply, ReadingChunk, Streaming };

struct ShutdownCase {
    const char* name;
    Doing doing;
};

const ShutdownCase Cases[] = {
    {"Idle", Doing::Idle},
    {"Connecting", Doing::Connecting},
    {"ReadingReply", Doing::ReadingReply},
    {"ReadingChunk", Doing::ReadingChunk},
    {"Streaming", Doing::Streaming},
};

class ShutdownTable : public ::testing::TestWithParam<ShutdownCase> {
  protected:
    void SetUp() override {
        fakehik::Reset();
        // The feeding thread below spins without a pause, so a record of each feed would keep
        // growing for the whole case.
        fakehik::SetRecordFeedCalls(false);
    }
};

// The window's end: StopVideo on closing, then the pipeline's shutdown on
// destruction, with the program's own 5 s connect and 3 s read time-outs in
// force. Meanwhile a stray library thread keeps calling the feed, which must
// never reach the released buffer.
TEST_P(ShutdownTable, EndsPromptlyWhateverTheReceiverIsDoing) {
    const Doing doing = GetParam().doing;
    BlackHole hole;
    LoopbackServer server([&](Peer& peer) {
        peer.Read(113);
        // With the request read and nothing sent back, the receiver stays in its wait for the
        // reply.
        if (doing == Doing::ReadingReply) {
            peer.WaitClosed(60s);
            return;
        }
        peer.Send(Pattern(209, 1));
        // WaitClosed(2ms) both paces the chunks and ends the script once the client has gone. In
        // the ReadingChunk case the loop is skipped, so the reply is followed by silence.
        for (uint32_t i = 0; doing == Doing::Streaming; ++i)
            if (!peer.Send(Pattern(1440, i)) || peer.WaitClosed(2ms))
                return;
        peer.WaitClosed(60s);
    });
    ReceiverConfig config; // the program's durations
    config.port = doing == Doing::Connecting ? hole.Port() : server.Port();
    const std::vector<std::string> serverList = {"", "127.0.0.1"};
    NullPanel panel;
    auto pipeline = std::make_unique<VideoPipeline>(serverList, panel, 46, config);
    // This refers into the client thread object, which Shutdown releases, so the counters may be
    // read only before that call.
    const ReceiverCounters& counters = pipeline->ClientThread()->Counters();

    std::atomic<bool> feeding{true};
    std::thread library([&] {
        while (feeding.load())
            FeedDecoder(0, 0, nullptr, nullptr);
    });
    pipeline->StartReceiver();
    if (doing != Doing::Idle)
        pipeline->PlayVideo(1);
    switch (doing) {
    case Doing::Idle:
        std::this_thread::sleep_for(300ms);
        break;
    case Doing::Connecting:
        ASSERT_TRUE(WaitUntil([&] { return counters.connectAttempts.load() >= 1; }));
        std::this_thread::sleep_for(200ms);
        ASSERT_EQ(counters.connections.load(), 0) << "the connect should still be pending";
        break;
    case Doing::ReadingReply:
        ASSERT_TRUE(WaitUntil([&] { return counters.connections.load() >= 1; }));
        std::this_thread::sleep_for(200ms);
        break;
    case Doing::ReadingChunk:
        ASSERT_TRUE(WaitUntil([&] { return counters.connections.load() >= 1; }));
        // Long enough to be waiting for a chunk, yet well under the 3 s read time-out; zero
        // failures confirms that the wait has not expired.
        std::this_thread::sleep_for(700ms);
        ASSERT_EQ(counters.failures.load(), 0);
        break;
    case Doing::Streaming:
        ASSERT_TRUE(WaitUntil([&] { return counters.chunks.load() >= 20; }));
        break;
    }

    // The 300 ms limit is far below both time-outs, so a shutdown that waited one out would fail.
    const auto start = std::chrono::steady_clock::now();
    pipeline->StopVideo();
    pipeline->Shutdown();
    const auto took = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(pipeline->ClientThread(), nullptr) << "joined and released";
    EXPECT_EQ(pipeline->StreamBuf(), nullptr);
    EXPECT_LT(took, 300ms) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    // The library's thread may still call after the release: nothing happens.
    std::this_thread::sleep_for(20ms);
    // The first pause lets a feed already under way finish. The count must then stay the same
    // while the other thread is still calling.
    const int inputs = fakehik::Count(fakehik::Fn::InputVideoData);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(fakehik::Count(fakehik::Fn::InputVideoData), inputs);
    feeding.store(false);
    library.join();
    pipeline.reset();
}

INSTANTIATE_TEST_SUITE_P(Cases, ShutdownTable, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
