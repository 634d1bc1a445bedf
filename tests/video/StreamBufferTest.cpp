/*
 * Tests the stream buffer from both sides: the receiver appends 1440-byte chunks, and FeedDecoder
 * hands the oldest bytes, at most 8192 at a time, to a fake decoder library. FeedDecoder takes no
 * buffer argument and finds it through the one LiveVideo that exists, so the fixture owns a
 * LiveVideo and the tests reach the buffer through it. Tables cover the size limits of feeding and
 * appending. The later tests cover stale chunks, the lifetime of LiveVideo and the two threads
 * running together.
 */
#include "video/StreamBuffer.h"
#include "FakeHik.h"
#include "LoopbackServer.h"
#include "video/LiveVideo.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>

using namespace uMain;
using videotest::Bytes;
using videotest::Pattern;
using videotest::WaitUntil;
using namespace std::chrono_literals;

namespace {

// The capacity is a whole number of both units: 256 chunks of 1440 bytes, or 45 blocks of 8192.
constexpr std::size_t Cap = 368640;

class StreamBufferTest : public ::testing::Test {
  protected:
    void SetUp() override { fakehik::Reset(); }

    // Copies from offset 0 and may be asked for more than the fill level; the feed test reads the
    // whole capacity this way.
    Bytes Contents(std::size_t n) {
        Bytes out(n);
        buffer().CopyOut(out.data(), n);
        return out;
    }
    StreamBuffer& buffer() { return video.StreamBuf; }

    // Published for FeedDecoder while the test runs.
    LiveVideo video;
};

struct FeedCase {
    const char* name;
    std::size_t fill;
    bool accept;
    bool busy;
    // Expected:
    int inputCalls;        // InputVideoData calls made
    std::size_t handed;    // length handed over
    bool resetFlag;        // ResetSourceBufFlag called
    std::size_t fillAfter; // fill level afterwards
    bool shifted;          // the bytes after the first block moved to offset 0
};

// A feed offers min(fill, 8192) bytes. Only an accepted feed from a level above 8192 moves the
// rest down and resets the flag: 8193 leaves 1 byte at offset 0, and 367200 leaves 359008. At
// exactly 8192 the level just drops to 0, with no move and no reset. A refusal changes nothing,
// and a busy receiver means that the library is not called at all.
const FeedCase FeedCases[] = {
    {"Empty", 0, true, false, 1, 0, false, 0, false},
    {"EmptyRefused", 0, false, false, 1, 0, false, 0, false},
    {"Small", 100, true, false, 1, 100, false, 0, false},
    {"ExactlyOneBlock", 8192, true, false, 1, 8192, false, 0, false},
    {"OneBlockRefused", 8192, false, false, 1, 8192, false, 8192, false},
    {"OneByteOverABlock", 8193, true, false, 1, 8192, true, 1, true},
    {"OverABlockRefused", 8193, false, false, 1, 8192, false, 8193, false},
    {"AlmostFull", 367200, true, false, 1, 8192, true, 367200 - 8192, true},
    {"Full", Cap, true, false, 1, 8192, true, 360448, true},
    {"FullRefused", Cap, false, false, 1, 8192, false, Cap, false},
    {"BusyReceiver", 8193, true, true, 0, 0, false, 8193, false},
    {"BusyReceiverEmpty", 0, true, true, 0, 0, false, 0, false},
};

class FeedTable : public StreamBufferTest, public ::testing::WithParamInterface<FeedCase> {};

TEST_P(FeedTable, HandsOverOldestBytesAndCompacts) {
    const FeedCase& c = GetParam();
    // Everything in the buffer is known, including bytes past the fill level,
    // so "unchanged" can be checked over the whole capacity.
    const Bytes before = Pattern(Cap, 7);
    buffer().Assign(before.data(), Cap);
    // Writes the same leading bytes again, only to bring the level down to c.fill.
    buffer().Assign(before.data(), c.fill);
    fakehik::SetInputVideoDataResult(c.accept);
    video.StreamBusy.store(c.busy);

    FeedDecoder(5, 1234, reinterpret_cast<void*>(0x10), nullptr);

    const auto calls = fakehik::Calls();
    ASSERT_EQ(fakehik::Count(fakehik::Fn::InputVideoData), c.inputCalls);
    ASSERT_EQ(fakehik::Count(fakehik::Fn::ResetSourceBufFlag), c.resetFlag ? 1 : 0);
    // The total rules out calls to any other library function.
    ASSERT_EQ(calls.size(), std::size_t(c.inputCalls + (c.resetFlag ? 1 : 0)));
    if (c.inputCalls == 1) {
        EXPECT_EQ(calls[0].fn, fakehik::Fn::InputVideoData);
        EXPECT_EQ(calls[0].port, 0) << "the callback's own port argument is ignored";
        EXPECT_EQ(calls[0].length, c.handed);
        EXPECT_EQ(calls[0].data, Bytes(before.begin(), before.begin() + c.handed));
    }
    if (c.resetFlag) {
        EXPECT_EQ(calls[1].fn, fakehik::Fn::ResetSourceBufFlag);
        EXPECT_EQ(calls[1].port, 0);
    }
    EXPECT_EQ(buffer().FillLevel(), c.fillAfter);
    const Bytes after = Contents(Cap);
    // After a move only the bytes below the new level are compared. When the level ends at 0, no
    // contents are checked.
    if (c.shifted) {
        EXPECT_TRUE(std::equal(after.begin(), after.begin() + c.fillAfter, before.begin() + 8192));
    } else if (c.fillAfter != 0) {
        EXPECT_EQ(after, before) << "a refused or skipped feed leaves every byte in place";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FeedTable, ::testing::ValuesIn(FeedCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct AppendCase {
    const char* name;
    std::size_t fill;
    std::size_t writtenAt;
    std::size_t fillAfter;
};

// The chunk lands at min(fill, Cap - 1440), which is at most 367200. From 367201 it would end at
// 368641, one byte too far, so it starts at 367200 and replaces the newest byte. From a full
// buffer it replaces the last 1440 bytes, and the level stays at Cap.
const AppendCase AppendCases[] = {
    {"Empty", 0, 0, 1440},
    {"Middle", 5000, 5000, 6440},
    {"LastChunkFits", 367200, 367200, Cap},
    {"OneByteShort", 367201, 367200, Cap},
    {"Full", Cap, 367200, Cap},
};

class AppendTable : public StreamBufferTest, public ::testing::WithParamInterface<AppendCase> {};

TEST_P(AppendTable, WritesChunkAndOverwritesNewestWhenFull) {
    const AppendCase& c = GetParam();
    const Bytes before = Pattern(Cap, 11);
    const Bytes chunk = Pattern(1440, 12);
    buffer().Assign(before.data(), c.fill);

    buffer().Append(chunk.data());

    // Append must leave the flag clear, because a feed that finds it set skips its turn.
    EXPECT_FALSE(video.StreamBusy.load());
    EXPECT_EQ(buffer().FillLevel(), c.fillAfter);
    Bytes expected(before.begin(), before.begin() + c.writtenAt);
    expected.insert(expected.end(), chunk.begin(), chunk.end());
    EXPECT_EQ(Contents(c.fillAfter), expected);
    EXPECT_EQ(fakehik::Calls().size(), 0u) << "appending alone calls nothing in the library";
}

INSTANTIATE_TEST_SUITE_P(Cases, AppendTable, ::testing::ValuesIn(AppendCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StreamBufferTest, SuccessfulFeedsFromFullDrainInOrder) {
    const Bytes before = Pattern(Cap, 3);
    buffer().Assign(before.data(), Cap);
    // Ends only because the fake accepts each block; a refused feed would leave the level where it
    // is. The first 44 feeds start above 8192 bytes and reset the flag, and the 45th starts at
    // exactly 8192 and does not.
    while (buffer().FillLevel() > 0)
        FeedDecoder(0, 0, nullptr, nullptr);
    EXPECT_EQ(fakehik::TakenBytes(), before);
    EXPECT_EQ(fakehik::Count(fakehik::Fn::InputVideoData), 45);
    EXPECT_EQ(fakehik::Count(fakehik::Fn::ResetSourceBufFlag), 44) << "the last block goes on the small path";
}

TEST_F(StreamBufferTest, EmptyForgetsStoredBytes) {
    const Bytes data = Pattern(20000, 4);
    buffer().Assign(data.data(), data.size());
    buffer().Empty();
    EXPECT_EQ(buffer().FillLevel(), 0u);
    FeedDecoder(0, 0, nullptr, nullptr);
    // A feed from an empty buffer still makes its one library call, with length 0.
    ASSERT_EQ(fakehik::Calls().size(), 1u);
    EXPECT_EQ(fakehik::Calls()[0].length, 0u);
}

// A chunk received for the stream before an emptying is refused after it,
// whatever the buffer holds by then; chunks for the current stream are kept.
TEST_F(StreamBufferTest, ChunkOfAStreamBeforeTheEmptyingIsRefused) {
    const Bytes oldChunk = Pattern(1440, 5);
    const Bytes newChunk = Pattern(1440, 6);
    // The receiver's side of the rule: take the generation when a stream begins and pass it with
    // each chunk. Empty changes the number, which makes chunks carrying the old one recognisable.
    const uint64_t before = buffer().Generation();
    EXPECT_TRUE(buffer().Append(oldChunk.data(), before));
    buffer().Empty();
    const uint64_t after = buffer().Generation();
    EXPECT_NE(after, before);
    EXPECT_FALSE(buffer().Append(oldChunk.data(), before));
    EXPECT_EQ(buffer().FillLevel(), 0u);
    EXPECT_TRUE(buffer().Append(newChunk.data(), after));
    // Tried again with a new chunk stored, to show that the refusal depends on the generation and
    // not on the buffer being empty.
    EXPECT_FALSE(buffer().Append(oldChunk.data(), before));
    Bytes stored(buffer().FillLevel());
    buffer().CopyOut(stored.data(), stored.size());
    EXPECT_EQ(stored, newChunk);
    EXPECT_FALSE(video.StreamBusy.load());
}

TEST(LiveVideoTest, FeedWithoutLiveVideoDoesNothingAndOnlyOneAtATime) {
    fakehik::Reset();
    {
        LiveVideo video;
        // A second instance must fail to construct, since FeedDecoder could not tell which of the
        // two to use.
        EXPECT_THROW(LiveVideo second, std::logic_error);
    }
    FeedDecoder(0, 0, nullptr, nullptr);
    EXPECT_EQ(fakehik::Calls().size(), 0u);
    LiveVideo again; // the first one's release made room
    FeedDecoder(0, 0, nullptr, nullptr);
    EXPECT_EQ(fakehik::Calls().size(), 1u);
}

// The feed takes its port from PlayPort, whatever port the library names.
TEST(LiveVideoTest, FeedUsesPlayPort) {
    fakehik::Reset();
    LiveVideo video;
    video.PlayPort.store(3);
    FeedDecoder(0, 0, nullptr, nullptr);
    ASSERT_EQ(fakehik::Calls().size(), 1u);
    EXPECT_EQ(fakehik::Calls()[0].port, 3);
}

// A feed that is inside the library when the owner lets LiveVideo go holds
// the release up until it returns, and the release then ends without being
// woken by another feed.
TEST(LiveVideoTest, ReleaseWaitsForTheFeedInside) {
    fakehik::Reset();
    std::promise<void> entered;
    std::promise<void> leave;
    std::shared_future<void> leaving = leave.get_future().share();
    // The hook holds the feed inside the library call until the test lets it go. It may run only
    // once, because setting the promise a second time would throw, so it is removed as soon as the
    // first feed has entered.
    fakehik::SetInputVideoDataHook([&entered, leaving] {
        entered.set_value();
        leaving.wait();
    });
    // Held by pointer so that the owner thread can destroy it at a chosen moment.
    auto video = std::make_unique<LiveVideo>();
    std::thread library([] { FeedDecoder(0, 0, nullptr, nullptr); });
    entered.get_future().wait();
    fakehik::SetInputVideoDataHook(nullptr);

    std::atomic<bool> released{false};
    std::thread owner([&] {
        video.reset();
        released.store(true);
    });
    // Gives a release that does not wait enough time to finish and be noticed.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(released.load()) << "LiveVideo went while a feed was inside it";
    leave.set_value();
    library.join();
    EXPECT_TRUE(WaitUntil([&] { return released.load(); }, 5s)) << "the release was not woken";
    owner.join();
    // Confirms that no second feed ran which could have woken the release.
    EXPECT_EQ(fakehik::Count(fakehik::Fn::InputVideoData), 1);
}

// The receiver's appends and the library's feeds interleave on two threads;
// with no overflow, the library must get exactly the appended stream.
TEST_F(StreamBufferTest, ConcurrentAppendAndFeedKeepOrder) {
    fakehik::SetRecordFeedCalls(false);
    // The whole stream fits below the capacity of 368640 even if no feed runs before the last
    // append, so no chunk can overwrite another.
    constexpr std::size_t Chunks = 200; // 288000 bytes: never overflows
    const Bytes stream = Pattern(Chunks * 1440, 21);
    std::atomic<bool> appended{false};
    std::thread receiver([&] {
        for (std::size_t i = 0; i < Chunks; ++i) {
            buffer().Append(stream.data() + i * 1440);
            // Giving up the processor now and then lets feeds fall between appends.
            if (i % 16 == 0)
                std::this_thread::yield();
        }
        appended.store(true);
    });
    std::thread library([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Counts bytes rather than calls, as a feed may be skipped or find nothing stored. The
        // deadline turns lost bytes into a failed comparison instead of an endless loop.
        while (fakehik::TakenBytes().size() < stream.size() && std::chrono::steady_clock::now() < deadline)
            FeedDecoder(0, 0, nullptr, nullptr);
    });
    receiver.join();
    library.join();
    EXPECT_TRUE(appended.load());
    EXPECT_EQ(fakehik::TakenBytes(), stream);
    EXPECT_EQ(buffer().FillLevel(), 0u);
}

} // namespace
