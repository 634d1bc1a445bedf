/*
 * Checks that starting and stopping video makes the right decoder-library calls, panel changes and
 * receiver target, in the right order and with the right arguments. The recording panel files its
 * own events by their position in the fake library's call log, so both merge into one list of
 * names to compare. Tests on a bare VideoControl leave the receiver unstarted and read its target
 * back, while the tests that start a pipeline's receiver connect it to loopback servers and follow
 * the bytes from socket to buffer to library. The fake library is reached through free functions
 * and shared by all of these tests, so the fixture resets it first, and settings such as the open
 * result must be made before PlayVideo runs.
 */
#include "video/VideoControl.h"
#include "ReceiverTestSupport.h"
#include "video/VideoPipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

using namespace uMain;
using namespace videotest;

namespace {

using Names = std::vector<std::string>;

// The panel records what is done to it, placed among the library calls.
class RecordingPanel : public IVideoPanel {
  public:
    unsigned long WindowId() override { return 0x2A00017; }
    void Show() override { Add("Show", true); }
    void Hide() override { Add("Hide", false); }
    // Passes the present visibility back in, so a repaint is recorded without changing what
    // Visible() reports.
    void Repaint() override { Add("Repaint", visible_); }

    bool Visible() const { return visible_; }
    // Library calls and panel events in the order they happened.
    Names Sequence() const {
        // Merges the two logs. An event stored with number i happened when i calls had been
        // logged, so it goes before call i. After a stop, Repaint and Hide both carry 3 and come
        // out behind ResetSourceBuffer, Stop and CloseStreamEx.
        const auto calls = fakehik::Calls();
        Names out;
        std::size_t next = 0;
        // Runs one step past the last call, because events that follow it carry the number
        // calls.size(). In a full PlayVideo there are seven calls, and Show, stored with 7, would
        // be lost with a plain less-than.
        for (std::size_t i = 0; i <= calls.size(); ++i) {
            while (next < events_.size() && events_[next].second == i)
                out.push_back(events_[next++].first);
            if (i < calls.size())
                out.emplace_back(fakehik::Name(calls[i].fn));
        }
        return out;
    }

  private:
    void Add(const char* name, bool visible) {
        // The log's length now is the index the next library call will get. Since the log only
        // grows during a test, events_ stays sorted by this number, which Sequence relies on.
        events_.emplace_back(name, fakehik::Calls().size());
        visible_ = visible;
    }
    std::vector<std::pair<std::string, std::size_t>> events_;
    bool visible_ = false;
};

// PlayVideo is expected to go through this too, before anything else and even when the channel is
// then rejected, so each row of PlayCases begins with it.
const Names StopSequence = {"ResetSourceBuffer", "Stop", "CloseStreamEx", "Repaint", "Hide"};
// Show stands last: a stream that fails to open must leave the panel hidden.
const Names OpenSequence = {"SetStreamOpenMode", "OpenStreamEx", "SetSourceBufCallBack", "Play", "Show"};

Names Join(std::initializer_list<Names> parts) {
    Names out;
    for (const Names& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The header as the decoder expects it, written out independently.
const Bytes Header46 = {0x34, 0x48, 0x4B, 0x48, 0xFE, 0xB3, 0xD0, 0xD6, 0x08, 0x03, 0x04, 0x20,
                        0x00, 0x00, 0x00, 0x00, 0x03, 0x10, 0x01, 0x10, 0x01, 0x10, 0x10, 0x00,
                        0x80, 0x3E, 0x00, 0x00, 0x60, 0x01, 0x20, 0x01, 0x11, 0x10, 0x00, 0x00,
                        0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x14};

class FakeFixture : public ::testing::Test {
  protected:
    void SetUp() override { fakehik::Reset(); }

    // Belongs to the fixture, so it outlives the controls and pipelines that the test bodies
    // create on it.
    RecordingPanel panel;
};

// VideoControl on a LiveVideo of the test's own, with the receiver not started.
class VideoControlTest : public FakeFixture {
  protected:
    // The receiver and the control are both built on this one object, which lets a test set the
    // header length and server list and then inspect the buffer and flags they share.
    LiveVideo video;
};

struct PlayCase {
    const char* name;
    std::size_t servers; // ServerList holds "10.0.0.<i>" for i < servers (never connected to)
    int channel;         // as the dispatch has it; the low 8 bits arrive
    // What the fake library answers to OpenStreamEx.
    bool openAccepts;
    // Bytes of the header to hand to OpenStreamEx. 46 is the whole header and 40 a prefix that is
    // still passed on; 47 and -1 must end the attempt before OpenStreamEx is called.
    int headLen;
    // Expected:
    const char* host; // nullptr: no target given
    // Not compared when host is nullptr.
    uint8_t requestedChannel;
    Names sequence;
    bool visible;
    // Not simply the reverse of visible: after a refused open the panel is hidden, yet this flag
    // is expected to be false.
    bool stopped; // VideoStopped afterwards
};

const std::string Fallback(deployment::FallbackVideoHost);

const PlayCase PlayCases[] = {
    {.name = "ChannelZero",
     .servers = 9,
     .channel = 0,
     .openAccepts = true,
     .headLen = 46,
     .host = nullptr,
     .requestedChannel = 0,
     .sequence = StopSequence,
     .visible = false,
     .stopped = true},
    {.name = "ChannelNine",
     .servers = 10,
     .channel = 9,
     .openAccepts = true,
     .headLen = 46,
     .host = nullptr,
     .requestedChannel = 0,
     .sequence = StopSequence,
     .visible = false,
     .stopped = true},
    {.name = "ChannelOne",
     .servers = 9,
     .channel = 1,
     .openAccepts = true,
     .headLen = 46,
     .host = "10.0.0.1",
     .requestedChannel = 1,
     .sequence = Join({StopSequence, OpenSequence}),
     .visible = true,
     .stopped = false},
    {.name = "ChannelEight",
     .servers = 9,
     .channel = 8,
     .openAccepts = true,
     .headLen = 46,
     .host = "10.0.0.8",
     .requestedChannel = 8,
     .sequence = Join({StopSequence, OpenSequence}),
     .visible = true,
     .stopped = false},
    {.name = "Channel257IsOne",
     .servers = 9,
     .channel = 257,
     .openAccepts = true,
     .headLen = 46,
     .host = "10.0.0.1",
     .requestedChannel = 1,
     .sequence = Join({StopSequence, OpenSequence}),
     .visible = true,
     .stopped = false},
    {.name = "ListAsLongAsChannel",
     .servers = 8,
     .channel = 8,
     .openAccepts = true,
     .headLen = 46,
     .host = Fallback.c_str(),
     .requestedChannel = 8,
     .sequence = Join({StopSequence, OpenSequence}),
     .visible = true,
     .stopped = false},
    {.name = "ListOneLonger",
     .servers = 2,
     .channel = 1,
     .openAccepts = true,
     .headLen = 46,
     .host = "10.0.0.1",
     .requestedChannel = 1,
     .sequence = Join({StopSequence, OpenSequence}),
     .visible = true,
     .stopped = false},
    {.name = "ListOfOne",
     .servers = 1,
     .channel = 1,
     .openAccepts = true,
     .headLen = 46,
     .host = Fallback.c_str(),
     .requestedChannel = 1,
     .sequence = Join({StopSequence, OpenSequence}),
     .visible = true,
     .stopped = false},
    {.name = "EmptyList",
     .servers = 0,
     .channel = 3,
     .openAccepts = true,
     .headLen = 46,
     .host = Fallback.c_str(),
     .requestedChannel = 3,
     .sequence = Join({StopSequence, OpenSequence}),
     .visible = true,
     .stopped = false},
    {.name = "OpenRefused",
     .servers = 9,
     .channel = 2,
     .openAccepts = false,
     .headLen = 46,
     .host = "10.0.0.2",
     .requestedChannel = 2,
     .sequence = Join({StopSequence, {"SetStreamOpenMode", "OpenStreamEx"}}),
     .visible = false,
     .stopped = false},
    {.name = "ShortHeader",
     .servers = 9,
     .channel = 2,
     .openAccepts = true,
     .headLen = 40,
     .host = "10.0.0.2",
     .requestedChannel = 2,
     .sequence = Join({StopSequence, OpenSequence}),
     .visible = true,
     .stopped = false},
    {.name = "HeaderTooLong",
     .servers = 9,
     .channel = 2,
     .openAccepts = true,
     .headLen = 47,
     .host = "10.0.0.2",
     .requestedChannel = 2,
     .sequence = Join({StopSequence, {"SetStreamOpenMode"}}),
     .visible = false,
     .stopped = false},
    {.name = "HeaderNegative",
     .servers = 9,
     .channel = 2,
     .openAccepts = true,
     .headLen = -1,
     .host = "10.0.0.2",
     .requestedChannel = 2,
     .sequence = Join({StopSequence, {"SetStreamOpenMode"}}),
     .visible = false,
     .stopped = false},
};

class PlayTable : public VideoControlTest, public ::testing::WithParamInterface<PlayCase> {};

TEST_P(PlayTable, PlayVideoCallSequence) {
    const PlayCase& c = GetParam();
    // The last number of the address equals the index, so the host read back shows which entry was
    // picked.
    for (std::size_t i = 0; i < c.servers; ++i)
        video.ServerList.push_back("10.0.0." + std::to_string(i));
    video.HeadLen = c.headLen;
    // Not started: the target is read back instead of connecting off-machine.
    TClientHandleThread1 receiver(video);
    // The 5 replaces the default wait, which PlayVideoLetsTheReceiverStartBeforeOpening measures,
    // and keeps the table quick.
    VideoControl control(video, receiver, panel, {5});
    // Something must be in the buffer beforehand, or an emptied buffer could not be told from an
    // untouched one.
    const Bytes old = Pattern(3000, 1);
    video.StreamBuf.Assign(old.data(), old.size());
    fakehik::SetOpenStreamResult(c.openAccepts);

    // The cast keeps the low 8 bits, so 257 arrives as 1.
    control.PlayVideo(static_cast<uint8_t>(c.channel));

    EXPECT_EQ(panel.Sequence(), c.sequence);
    EXPECT_EQ(panel.Visible(), c.visible);
    EXPECT_EQ(video.VideoStopped.load(), c.stopped);
    EXPECT_EQ(video.PlayPort.load(), 0);
    const auto [host, request] = receiver.Target();
    if (c.host == nullptr) {
        EXPECT_EQ(host, "");
        EXPECT_EQ(Stored(video.StreamBuf), old) << "StopVideo leaves the buffer as it is";
    } else {
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(Bytes(request.begin(), request.end()), ExpectedRequest(c.requestedChannel));
        EXPECT_EQ(video.StreamBuf.FillLevel(), 0u) << "a new channel starts from an empty buffer";
    }
    // The sequence above compared names and order; this loop checks the arguments of the same
    // calls.
    for (const fakehik::Call& call : fakehik::Calls()) {
        EXPECT_EQ(call.port, 0) << fakehik::Name(call.fn);
        switch (call.fn) {
        case fakehik::Fn::SetStreamOpenMode:
            EXPECT_EQ(call.mode, 0);
            break;
        case fakehik::Fn::OpenStreamEx:
            EXPECT_EQ(call.length, static_cast<unsigned>(c.headLen));
            // The range is valid for lengths 0 to 46 only. A new case with another length must
            // expect no OpenStreamEx call, as the 47 and -1 cases do.
            EXPECT_EQ(call.data, Bytes(Header46.begin(), Header46.begin() + c.headLen));
            EXPECT_EQ(call.bufferSize, 2880000u);
            break;
        case fakehik::Fn::SetSourceBufCallBack:
            EXPECT_EQ(call.threshold, 20480u);
            EXPECT_EQ(call.callback, &FeedDecoder);
            // The callback gets no object through its user argument, so FeedDecoder has to find
            // its video another way.
            EXPECT_EQ(call.user, nullptr);
            EXPECT_TRUE(call.reservedIsZero);
            break;
        case fakehik::Fn::Play:
            EXPECT_EQ(call.window, panel.WindowId());
            break;
        default:
            break;
        }
    }
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, PlayTable, ::testing::ValuesIn(PlayCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VideoControlTest, StopVideoWithNothingPlayingMakesTheSameCalls) {
    video.HeadLen = 46;
    TClientHandleThread1 receiver(video);
    VideoControl control(video, receiver, panel);
    // Set to false first, so that the true checked below can only come from StopVideo.
    video.VideoStopped.store(false);
    control.StopVideo();
    EXPECT_EQ(panel.Sequence(), StopSequence);
    EXPECT_TRUE(video.VideoStopped.load());
    EXPECT_FALSE(panel.Visible());
}

TEST_F(VideoControlTest, PlayWhilePlayingClosesTheOldStreamFirstAndEmptiesTheBuffer) {
    video.ServerList = {"10.0.0.0", "10.0.0.1", "10.0.0.2"};
    video.HeadLen = 46;
    TClientHandleThread1 receiver(video);
    VideoControl control(video, receiver, panel, {5});
    control.PlayVideo(1);
    const Bytes arrived = Pattern(5000, 2);
    // The unstarted receiver stores nothing, so without these bytes the buffer would be empty
    // whatever the second PlayVideo did.
    video.StreamBuf.Assign(arrived.data(), arrived.size());

    control.PlayVideo(2);

    // The log is not reset between the two plays, so it shows the second stop, CloseStreamEx
    // included, ahead of the second open.
    EXPECT_EQ(panel.Sequence(), Join({StopSequence, OpenSequence, StopSequence, OpenSequence}));
    EXPECT_EQ(video.StreamBuf.FillLevel(), 0u);
    EXPECT_EQ(receiver.Target().first, "10.0.0.2");
    EXPECT_TRUE(fakehik::StreamOpen());
    EXPECT_TRUE(panel.Visible());
}

TEST_F(VideoControlTest, PlayVideoLetsTheReceiverStartBeforeOpening) {
    video.HeadLen = 46;
    TClientHandleThread1 receiver(video);
    VideoControl control(video, receiver, panel); // the program's 100 ms
    const auto start = std::chrono::steady_clock::now();
    control.PlayVideo(1);
    // A lower bound alone cannot fail on a slow machine, and 95 instead of 100 leaves room for
    // timer rounding.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 95ms);
}

// The game window hands the pipeline its server list after creating it (the
// site settings are read later); PlayVideo takes the list it finds then.
TEST_F(FakeFixture, PipelineUsesTheServerListGivenAfterCreation) {
    // StartReceiver is not called, so the targets are read back and no connection is made.
    VideoPipeline pipeline({}, panel, 46, {}, {5});
    pipeline.Video()->ServerList = {"", "10.0.0.1", "10.0.0.2"};
    pipeline.PlayVideo(2);
    EXPECT_EQ(pipeline.ClientThread()->Target().first, "10.0.0.2");
    // Emptying the list between two plays shows that it is looked up at each PlayVideo: the same
    // channel now gets the fallback host.
    pipeline.Video()->ServerList.clear();
    pipeline.PlayVideo(2);
    EXPECT_EQ(pipeline.ClientThread()->Target().first, Fallback);
    pipeline.StopVideo();
}

// The whole pipeline against a real server: the receiver fills the buffer
// whether or not the library accepted the stream, and the feed reaches the
// library once it did.
class PipelineTable : public FakeFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(PipelineTable, ReceiverFillsTheBufferOpenedOrNot) {
    const bool opens = GetParam();
    fakehik::SetOpenStreamResult(opens);
    fakehik::SetRecordFeedCalls(false);
    // Ten whole chunks of 1440 bytes, so no partial chunk is left waiting and the fill level can
    // reach exactly 14400.
    const Bytes stream = Pattern(10 * 1440, 3);
    Handoff<Bytes> request;
    LoopbackServer server([&](Peer& peer) {
        request.Set(peer.Read(113));
        // The 209 bytes in front stand for the server's reply. They come from another pattern than
        // the stream, so the comparison with the stored bytes fails if the receiver lets them
        // through.
        peer.Send(Concat({Pattern(209, 4), stream}));
        // Holds the connection open, so the receiver does not meet an end of stream during the
        // checks.
        peer.WaitClosed(30s);
    });
    const std::vector<std::string> serverList = {"unused", "unused", "127.0.0.1"};
    ReceiverConfig config = FastConfig(server.Port());
    VideoPipeline pipeline(serverList, panel, 46, config, {5});
    pipeline.StartReceiver();
    pipeline.PlayVideo(2);
    EXPECT_EQ(request.Get(), ExpectedRequest(2));
    ASSERT_TRUE(WaitUntil([&] { return pipeline.StreamBuf()->FillLevel() == stream.size(); }));
    EXPECT_EQ(Stored(*pipeline.StreamBuf()), stream);
    EXPECT_EQ(panel.Visible(), opens);
    EXPECT_EQ(fakehik::RegisteredCallback() != nullptr, opens);
    // Drives the feed by hand until the library has the whole stream or a pull reports false. With
    // the open refused, no callback is registered and nothing may have been taken.
    while (fakehik::PullOnce() && fakehik::TakenBytes().size() < stream.size()) {
    }
    EXPECT_EQ(fakehik::TakenBytes(), opens ? stream : Bytes{});
    pipeline.StopVideo();
    EXPECT_FALSE(panel.Visible());
    EXPECT_EQ(fakehik::RegisteredCallback(), nullptr) << "closing the stream ends the feed";
}

INSTANTIATE_TEST_SUITE_P(Open, PipelineTable, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Accepted" : "Refused"; });

// A switch while the old server is halfway through a chunk: the receiver is
// inside its read when PlayVideo empties the buffer, and the read completes
// only after the switch. Not one byte of the old stream may follow the
// emptying, or the new stream would begin with another channel's data.
TEST_F(FakeFixture, ChunkHalfReadAcrossASwitchNeverReachesTheBuffer) {
    fakehik::SetRecordFeedCalls(false);
    constexpr std::size_t WholeChunks = 4;
    const Bytes oldStream = Pattern((WholeChunks + 3) * 1440, 5);
    const Bytes newStream = Pattern(20 * 1440, 6);
    // 4 * 1440 + 720 = 6480 bytes: four whole chunks and half of the fifth. The other 3600 bytes
    // finish the fifth and add two more.
    const std::size_t halfSent = WholeChunks * 1440 + 720;
    // The server handlers use these by reference, so they are declared before the servers and
    // outlive them.
    Handoff<bool> oldHalfSent;
    std::atomic<bool> switched{false};
    LoopbackServer oldServer([&](Peer& peer) {
        peer.Read(113);
        peer.Send(Concat({Pattern(209, 7), Bytes(oldStream.begin(), oldStream.begin() + halfSent)}));
        oldHalfSent.Set(true);
        // Holds back the rest of the chunk until the switch is done. If the test body leaves early
        // on a failed ASSERT, switched stays false, and a false result from Sleep is the way out.
        while (!switched.load())
            if (!peer.Sleep(5ms))
                return;
        peer.Send(oldStream.data() + halfSent, oldStream.size() - halfSent);
        peer.WaitClosed(30s);
    });
    Handoff<Bytes> newRequest;
    // The pipeline has one port setting for all its servers, so the second server takes the same
    // port on another loopback address.
    LoopbackServer newServer(
        [&](Peer& peer) {
            newRequest.Set(peer.Read(113));
            peer.Send(Concat({Pattern(209, 8), newStream}));
            peer.WaitClosed(30s);
        },
        "127.0.0.2", oldServer.Port());
    const std::vector<std::string> serverList = {"", "", "", "127.0.0.1", "127.0.0.2"};
    ReceiverConfig config = FastConfig(oldServer.Port());
    // The read of the split chunk must still be waiting when its rest comes.
    config.readTimeoutMs = 5000;
    VideoPipeline pipeline(serverList, panel, 46, config, {5});
    pipeline.StartReceiver();
    pipeline.PlayVideo(3);
    ASSERT_TRUE(oldHalfSent.Get());
    const auto& counters = pipeline.ClientThread()->Counters();
    ASSERT_TRUE(WaitUntil([&] { return counters.chunks.load() == static_cast<int>(WholeChunks); }));
    // The receiver is now inside the read of the split chunk.
    std::this_thread::sleep_for(100ms);
    // Half a chunk must not be counted: the number stays at four although 720 more bytes were
    // sent.
    ASSERT_EQ(counters.chunks.load(), static_cast<int>(WholeChunks));

    pipeline.PlayVideo(4);
    // Must follow PlayVideo. Set earlier, it could let the split chunk complete before the buffer
    // is emptied, and the test would pass without exercising the switch.
    switched.store(true);

    EXPECT_EQ(newRequest.Get(), ExpectedRequest(4));
    // Waits for at least the full size, because stray old bytes would push the level past it; the
    // exact comparison comes below.
    ASSERT_TRUE(WaitUntil([&] { return pipeline.StreamBuf()->FillLevel() >= newStream.size(); }));
    // Room for a late chunk to show up.
    std::this_thread::sleep_for(100ms);
    const Bytes stored = Stored(*pipeline.StreamBuf());
    // Bytes 5760 to 7199 of the old stream, the fifth chunk as the receiver would have put it
    // together.
    const Bytes splitChunk(oldStream.begin() + WholeChunks * 1440,
                           oldStream.begin() + (WholeChunks + 1) * 1440);
    EXPECT_TRUE(std::search(stored.begin(), stored.end(), splitChunk.begin(), splitChunk.end()) ==
                stored.end())
        << "the old server's split chunk reached the buffer after the switch";
    EXPECT_TRUE(stored == newStream) << stored.size() << " bytes stored, " << newStream.size()
                                     << " sent by the new server";
    // One, although two more whole chunks follow on the old connection: the receiver is expected
    // to drop the completed split chunk and read no further there.
    EXPECT_EQ(counters.staleChunks.load(), 1);
    pipeline.StopVideo();
}

} // namespace
