// What a video server may do wrong, into the receiver and (through the feed)
// the real decoder library: say nothing, flood, send garbage. Nothing
// crashes, memory and descriptors stay bounded, the receiver keeps to its
// reconnecting rules and the pipeline ends promptly.
#include "ProcFs.h"

#include "LoopbackPeers.h"
#include "NoWindowPanel.h"
#include "ServerProcess.h"
#include "Wait.h"

#include "contracts/HikPlayMpeg4.h"
#include "video/LiveVideo.h"
#include "video/TClientHandleThread1.h"
#include "video/VideoPipeline.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <random>
#include <thread>

using namespace std::chrono_literals;

namespace badinput {
namespace {

using testsupport::NoWindowPanel;
using testsupport::WaitUntil;

// The waits are far shorter than a person would notice, so that several reconnects fit into one
// test. Read timeout and stream wait are left to the caller, because the silent and the flooding
// tests need different ones.
uMain::ReceiverConfig Config(int port, int readTimeoutMs, int streamWaitMs) {
    uMain::ReceiverConfig c;
    c.port = static_cast<uint16_t>(port);
    c.readTimeoutMs = readTimeoutMs;
    c.connectTimeoutMs = 2000;
    c.idleWaitMs = 20;
    c.connectWaitMs = 20;
    c.streamWaitMs = streamWaitMs;
    return c;
}

// A request that is cut short, or not complete within five seconds, counts as none.
bool ReadRequest(int fd) {
    return proxytest::ReadExactly(fd, uMain::RequestSize, 5s).size() == uMain::RequestSize;
}

// Sends random bytes as fast as the receiver takes them, until it leaves.
void Flood(int fd, bool reply) {
    if (!ReadRequest(fd))
        return;
    // The block is filled once and sent repeatedly, so making random numbers does not slow the
    // flood.
    std::mt19937 random(static_cast<unsigned>(fd));
    std::string block(64 * 1024, '\0');
    for (char& c : block)
        c = static_cast<char>(random());
    if (reply && !proxytest::SendAll(fd, block.substr(0, uMain::TClientHandleThread1::ReplySize)))
        return;
    while (proxytest::SendAll(fd, block)) {
    }
}

TEST(VideoInput, SilentServerIsReplacedByTheRulesAndLeaksNothing) {
    for (const bool reply : {false, true}) {
        SCOPED_TRACE(reply ? "silent after the reply" : "silent from the start");
        // Taken before any socket exists and compared after server and receiver are both gone, so
        // a descriptor lost on either side shows up.
        const int fdsBefore = testsupport::CountOpenFiles(0).fds;
        // Lives outside the inner blocks because the receiver uses it and its buffer is inspected
        // after the receiver has ended.
        uMain::LiveVideo video;
        {
            proxytest::LoopbackServer server([reply](int fd) {
                if (!ReadRequest(fd))
                    return;
                if (reply)
                    proxytest::SendAll(fd, std::string(uMain::TClientHandleThread1::ReplySize, 'r'));
                // Blocking here keeps the connection open and silent; returning at once would show
                // the receiver something other than silence.
                char byte;
                ::recv(fd, &byte, 1, 0); // until the receiver leaves
            });
            {
                uMain::TClientHandleThread1 receiver(video, Config(server.Port(), 100, 10));
                // Target and flag are set before Start, so the new thread finds both in place on
                // its first turn.
                receiver.SetTarget("127.0.0.1", 2);
                video.VideoStopped.store(false);
                receiver.Start();
                const auto& c = receiver.Counters();
                // Three connections mean that two were given up, so the check below asks for at
                // least 2 * 9 = 18 failures.
                ASSERT_TRUE(WaitUntil([&] { return c.connections.load() >= 3; }, 20s));
                // Each connection went only after more than eight failed turns.
                EXPECT_GE(c.failures.load(), 9 * (c.connections.load() - 1));
                // Holds in the second pass as well: the server's reply is not counted as a chunk
                // of stream data.
                EXPECT_EQ(c.chunks.load(), 0);
                receiver.Shutdown();
                EXPECT_TRUE(receiver.Ended());
            }
        }
        EXPECT_EQ(video.StreamBuf.FillLevel(), 0u);
        EXPECT_EQ(testsupport::CountOpenFiles(0).fds, fdsBefore);
    }
}

TEST(VideoInput, FloodKeepsMemoryBoundedWithTheRealDecoder) {
    proxytest::LoopbackServer server([](int fd) { Flood(fd, true); });
    // Nine equal entries lead whatever channel is played to the same loopback server.
    const std::vector<std::string> servers(9, "127.0.0.1");
    NoWindowPanel panel;
    uMain::VideoPipeline pipeline(servers, panel, Hik_PlayM4_GetFileHeadLength(),
                                  Config(server.Port(), 1000, 0));
    pipeline.StartReceiver();
    pipeline.PlayVideo(6);
    const auto& c = pipeline.ClientThread()->Counters();
    // The first thousand chunks are a warm-up, so that buffers and decoder are in place before the
    // memory baseline is read.
    ASSERT_TRUE(WaitUntil([&] { return c.chunks.load() >= 1000; }, 20s));
    const long rssStart = testsupport::StatusField(0, "VmRSS");

    // Tens of megabytes pass while StreamBuf stays within its fixed size.
    std::size_t highest = 0;
    const int target = c.chunks.load() + 20000;
    // The condition doubles as a sampler of the fill level. Its result is not used, because the
    // check below repeats it and still lets the later ones run after a timeout.
    WaitUntil(
        [&] {
            highest = std::max(highest, pipeline.StreamBuf()->FillLevel());
            return c.chunks.load() >= target;
        },
        60s);
    EXPECT_GE(c.chunks.load(), target);
    EXPECT_LE(highest, uMain::StreamBuffer::Capacity);
    HikPlayStatistics stats{};
    // Asked before Shutdown and on the port the pipeline itself chose, so the figures belong to
    // this stream.
    ASSERT_EQ(Hik_PlayM4_GetStatistics(pipeline.Video()->PlayPort.load(), &stats), 1);
    EXPECT_GT(stats.bytesTaken, 0u) << "the feed never handed the library anything";
    // VmRSS is in kB, so the limit is 64 MiB of growth.
    EXPECT_LT(testsupport::StatusField(0, "VmRSS") - rssStart, 64 * 1024) << "memory grew with the flood";
    // A steady flood gives the receiver no reason to reconnect, even though the data is worthless.
    EXPECT_EQ(c.connections.load(), 1);

    pipeline.StopVideo();
    pipeline.Shutdown();
    EXPECT_EQ(pipeline.StreamBuf(), nullptr);
}

TEST(VideoInput, GarbageFromTheVideoServerDecodesNothingAndEndsCleanly) {
    testsupport::ServerProcess server({"--fault", "garbage"});
    ASSERT_TRUE(server.Started());
    const std::vector<std::string> servers(9, "127.0.0.1");
    NoWindowPanel panel;
    uMain::VideoPipeline pipeline(servers, panel, Hik_PlayM4_GetFileHeadLength(),
                                  Config(server.Port(), 1000, 10));
    pipeline.StartReceiver();
    pipeline.PlayVideo(1);
    const auto& c = pipeline.ClientThread()->Counters();
    ASSERT_TRUE(WaitUntil([&] { return c.chunks.load() >= 200; }, 30s));
    HikPlayStatistics stats{};
    ASSERT_EQ(Hik_PlayM4_GetStatistics(pipeline.Video()->PlayPort.load(), &stats), 1);
    // Together with the next check this shows that the garbage did reach the library and still
    // produced no picture; zero frames alone could also mean that nothing was fed.
    EXPECT_GT(stats.bytesTaken, 0u);
    EXPECT_EQ(stats.framesDrawn, 0u);

    // Switching away and back is still possible.
    pipeline.PlayVideo(2);
    // A second connection proves that the switch really reached the server.
    EXPECT_TRUE(WaitUntil([&] { return c.connections.load() >= 2; }, 10s));
    pipeline.StopVideo();
    pipeline.Shutdown();
    // The server process is still up, so the pipeline ended by its own shutdown and not because
    // its peer went away.
    EXPECT_TRUE(server.Running());
}

} // namespace
} // namespace badinput
