// The decoder library's calls, without a stream source: refusals, the source
// buffer and the callback's arming.
#include "LiveFeed.h"
#include "Wait.h"

#include "contracts/HikPlayMpeg4.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using testsupport::OpenStream;
using testsupport::StreamHeader;
using testsupport::WaitUntil;

namespace {

// The tests below pass 46 as the header length and copy that many bytes of StreamHeader, so they
// rest on this value.
TEST(DecoderApi, HeaderLengthFitsTheClientsHeader) {
    EXPECT_EQ(Hik_PlayM4_GetFileHeadLength(), 46);
}

TEST(DecoderApi, OpenStreamExChecksPortHeaderAndBufferSize) {
    // Only one byte of the tag is changed, so a refusal can come from nothing else.
    std::vector<unsigned char> badTag(StreamHeader, StreamHeader + 46);
    badTag[1] = 'X';
    struct Case {
        const char* name;
        int port;
        const unsigned char* header;
        unsigned headLen;
        unsigned bufferSize;
        bool opens;
    };
    // The rows stand on both sides of each limit. Ports run from 0 to 15, and the buffer from
    // 65536 to 67108864 bytes inclusive, with 65535 and 67108865 refused. A header of 4 bytes is
    // enough, 3 are not.
    const Case cases[] = {
        {"client's call", 0, StreamHeader, 46, 2880000, true},
        {"highest port", 15, StreamHeader, 46, 2880000, true},
        {"smallest buffer", 3, StreamHeader, 46, 64 * 1024, true},
        {"largest buffer", 4, StreamHeader, 46, 64 * 1024 * 1024, true},
        {"tag only", 5, StreamHeader, 4, 2880000, true},
        {"port -1", -1, StreamHeader, 46, 2880000, false},
        {"port 16", 16, StreamHeader, 46, 2880000, false},
        {"other header", 0, badTag.data(), 46, 2880000, false},
        {"no header", 0, nullptr, 46, 2880000, false},
        {"header shorter than its tag", 0, StreamHeader, 3, 2880000, false},
        {"buffer too small", 0, StreamHeader, 46, 64 * 1024 - 1, false},
        {"buffer too large", 0, StreamHeader, 46, 64 * 1024 * 1024 + 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Hik_PlayM4_OpenStreamEx(c.port, c.header, c.headLen, c.bufferSize) != 0, c.opens);
        // Opened or not, the port is free afterwards.
        Hik_PlayM4_CloseStreamEx(c.port);
        // Even a single byte is refused, which shows that no stream is left open. Several rows use
        // port 0, so a leftover would spoil the next one.
        EXPECT_EQ(Hik_PlayM4_InputVideoData(c.port, StreamHeader, 1), 0);
    }
}

TEST(DecoderApi, SecondOpenOnAPortIsRefusedUntilItIsClosed) {
    OpenStream first(0);
    ASSERT_TRUE(first.Ok());
    EXPECT_EQ(Hik_PlayM4_OpenStreamEx(0, StreamHeader, 46, 2880000), 0);
    OpenStream other(1);
    EXPECT_TRUE(other.Ok());
    // Closing succeeds because the refused second open left the first stream in place.
    EXPECT_NE(Hik_PlayM4_CloseStreamEx(0), 0);
    EXPECT_NE(Hik_PlayM4_OpenStreamEx(0, StreamHeader, 46, 2880000), 0);
}

TEST(DecoderApi, CallsWithNothingOpenDoNoHarm) {
    // Three valid ports that are not open, the two values just outside the range and one far
    // outside it.
    for (int port : {0, 7, 15, -1, 16, 1000}) {
        SCOPED_TRACE(port);
        EXPECT_EQ(Hik_PlayM4_ResetSourceBuffer(port), 0);
        EXPECT_EQ(Hik_PlayM4_Stop(port), 0);
        EXPECT_EQ(Hik_PlayM4_CloseStreamEx(port), 0);
        EXPECT_EQ(Hik_PlayM4_ResetSourceBufFlag(port), 0);
        EXPECT_EQ(Hik_PlayM4_Play(port, 0), 0);
        EXPECT_EQ(Hik_PlayM4_InputVideoData(port, StreamHeader, 46), 0);
        // Zero bytes are refused here because no stream is open; an open stream accepts them, as
        // the test of whole inputs shows.
        EXPECT_EQ(Hik_PlayM4_InputVideoData(port, nullptr, 0), 0);
        HikPlayStatistics stats{};
        EXPECT_EQ(Hik_PlayM4_GetStatistics(port, &stats), 0);
    }
    // And the port still opens normally afterwards.
    OpenStream stream(0);
    EXPECT_TRUE(stream.Ok());
}

TEST(DecoderApi, InputVideoDataTakesAllBytesOrNone) {
    // The smallest buffer allowed, 65536 bytes, so that a few steps can fill it exactly. Play is
    // not called, so nothing is read out in between.
    OpenStream stream(2, 64 * 1024);
    ASSERT_TRUE(stream.Ok());
    const std::vector<unsigned char> bytes(64 * 1024, 0xAB);
    struct Step {
        unsigned length;
        bool taken;
        uint64_t totalAfter;
    };
    // After 60000 bytes, 6000 more would make 66000 and are refused whole, leaving the total as it
    // was. 5536 fill the buffer to exactly 65536, then one byte is too many, yet zero bytes still
    // succeed.
    const Step steps[] = {
        {60000, true, 60000}, {6000, false, 60000}, {5536, true, 65536}, {1, false, 65536}, {0, true, 65536},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.length);
        EXPECT_EQ(Hik_PlayM4_InputVideoData(2, bytes.data(), step.length) != 0, step.taken);
        EXPECT_EQ(stream.Stats().bytesTaken, step.totalAfter);
    }
    EXPECT_EQ(Hik_PlayM4_InputVideoData(2, nullptr, 10), 0);
    // Dropping what is held makes room again.
    EXPECT_NE(Hik_PlayM4_ResetSourceBuffer(2), 0);
    // A full buffer's worth fits only if the reset dropped everything.
    EXPECT_NE(Hik_PlayM4_InputVideoData(2, bytes.data(), 64 * 1024), 0);
}

// The library's thread writes these while the test reads them, hence the atomics. lastRemaining
// and feedResult start at values that cannot be mistaken for a real 0 or 1.
struct CallbackLog {
    std::atomic<int> calls{0};
    std::atomic<unsigned> lastRemaining{~0u};
    std::atomic<bool> onCallerThread{false};
    // Set on construction, so the log has to be created on the thread that calls the library.
    std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> feedBytes{0};
    std::atomic<int> feedResult{-1};
};

void LogCall(int port, unsigned remaining, void* user, void*) {
    auto* log = static_cast<CallbackLog*>(user);
    if (std::this_thread::get_id() == log->caller)
        log->onCallerThread = true;
    log->lastRemaining = remaining;
    if (log->feedBytes > 0) {
        const std::vector<unsigned char> bytes(static_cast<std::size_t>(log->feedBytes.load()), 0);
        log->feedResult = Hik_PlayM4_InputVideoData(port, bytes.data(), static_cast<unsigned>(bytes.size()));
    }
    // Counted last, so a test that sees the new count also sees the other fields of that call.
    ++log->calls;
}

TEST(DecoderApi, CallbackIsDisarmedByEachCallAndRearmedByResetSourceBufFlag) {
    OpenStream stream(0);
    ASSERT_TRUE(stream.Ok());
    CallbackLog log;
    // The buffer is empty and so below the threshold of 20480; registering alone arms the
    // callback, and the first call needs no flag reset.
    ASSERT_NE(Hik_PlayM4_SetSourceBufCallBack(0, 20480, &LogCall, &log, nullptr), 0);
    EXPECT_TRUE(WaitUntil([&] { return log.calls == 1; }, 3s));
    // Leaves time for an unwanted second call to show itself, since the wait above ends at the
    // first.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(log.calls, 1);
    EXPECT_EQ(log.lastRemaining, 0u);
    EXPECT_FALSE(log.onCallerThread);

    // Three times over, one reset must bring exactly one more call: totals of 2, 3 and 4.
    for (int expected = 2; expected <= 4; ++expected) {
        EXPECT_NE(Hik_PlayM4_ResetSourceBufFlag(0), 0);
        EXPECT_TRUE(WaitUntil([&] { return log.calls == expected; }, 3s));
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(log.calls, expected);
    }
}

TEST(DecoderApi, CallbackWaitsWhileTheBufferHoldsTheThresholdOrMore) {
    OpenStream stream(0);
    ASSERT_TRUE(stream.Ok());
    const std::vector<unsigned char> bytes(30000, 0);
    // The data goes in before the callback is registered; in the other order the empty buffer
    // would bring a call at once.
    ASSERT_NE(Hik_PlayM4_InputVideoData(0, bytes.data(), 30000), 0);
    CallbackLog log;
    ASSERT_NE(Hik_PlayM4_SetSourceBufCallBack(0, 20480, &LogCall, &log, nullptr), 0);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(log.calls, 0);
    // Below the threshold and still armed from the registration: it comes.
    Hik_PlayM4_ResetSourceBuffer(0);
    EXPECT_TRUE(WaitUntil([&] { return log.calls == 1; }, 3s));
    EXPECT_EQ(log.lastRemaining, 0u);
}

TEST(DecoderApi, CallbackMayHandTheLibraryDataFromInside) {
    OpenStream stream(0);
    ASSERT_TRUE(stream.Ok());
    CallbackLog log;
    // Set before the registration, because the call may come at any moment after it.
    log.feedBytes = 5000;
    ASSERT_NE(Hik_PlayM4_SetSourceBufCallBack(0, 20480, &LogCall, &log, nullptr), 0);
    ASSERT_TRUE(WaitUntil([&] { return log.calls == 1; }, 3s));
    // The input has to succeed from within the callback; a library that held its buffer lock
    // during the call would hang here.
    EXPECT_EQ(log.feedResult, 1);
    // Exactly one feed of 5000 bytes: the data left the buffer below the threshold, but the
    // callback was not armed again.
    EXPECT_EQ(stream.Stats().bytesTaken, 5000u);
}

struct CloseRace {
    std::atomic<bool> closed{false};
    std::atomic<int> calls{0};
    std::atomic<int> callsAfterClose{0};
};

// Re-arms itself from inside, so that the library calls it as often as it can.
void EagerCall(int port, unsigned, void* user, void*) {
    auto* race = static_cast<CloseRace*>(user);
    // The flag is set only after the close has returned, so a call that sees it came too late.
    if (race->closed)
        ++race->callsAfterClose;
    ++race->calls;
    Hik_PlayM4_ResetSourceBufFlag(port);
}

TEST(DecoderApi, NoCallbackOnceCloseStreamExHasReturned) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        // A new object on the stack for each round; the library holds its address, so a late
        // callback would touch an object that may be gone.
        CloseRace race;
        ASSERT_NE(Hik_PlayM4_OpenStreamEx(0, StreamHeader, 46, 2880000), 0);
        Hik_PlayM4_SetSourceBufCallBack(0, 20480, &EagerCall, &race, nullptr);
        if (round % 2 == 1)
            Hik_PlayM4_Play(0, 0); // the demuxer's reads call it too
        // Makes sure the callback is already re-arming itself, so that the close meets a busy
        // library.
        ASSERT_TRUE(WaitUntil([&] { return race.calls > 0; }, 3s));
        // Pauses of 0 to 4 ms move the close to different points of the callback's cycle. Round 7,
        // for example, waits 2 ms with playback running.
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 5));
        ASSERT_NE(Hik_PlayM4_CloseStreamEx(0), 0);
        race.closed = true;
        // Gives a stray callback time to arrive while the race object still exists.
        std::this_thread::sleep_for(30ms);
        EXPECT_EQ(race.callsAfterClose, 0);
    }
}

} // namespace
