// The data stops in the middle of a large key picture, as when the link to
// the video server stalls, and goes on after a while: the library takes the
// pause for no fault of the stream's. The key picture and every picture
// predicted from it are decoded once the rest comes, as the pictures after a
// stall need them.
#include "LiveFeed.h"
#include "StreamForms.h"
#include "Wait.h"

#include "contracts/HikPlayMpeg4.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using testsupport::OpenStream;
using testsupport::WaitUntil;

namespace {

// Feeds the stream with a pause of `pause` at byte `at`; what was decoded.
HikPlayStatistics PlayWithPause(const testsupport::Generated& stream, std::size_t at,
                                std::chrono::milliseconds pause) {
    OpenStream open(0);
    EXPECT_TRUE(open.Ok());
    EXPECT_NE(Hik_PlayM4_Play(0, 0), 0);
    testsupport::FeedInChunks(0, std::vector<uint8_t>(stream.bytes.begin(), stream.bytes.begin() + at));
    // Every picture ahead of the pause but the last, which ends only when
    // the next begins.
    const uint64_t ahead = static_cast<uint64_t>(stream.keyIndices[1]) - 1;
    EXPECT_TRUE(WaitUntil([&] { return open.Stats().framesDecoded >= ahead; }, 15s))
        << open.Stats().framesDecoded << " pictures before the pause";
    std::this_thread::sleep_for(pause);
    testsupport::FeedInChunks(0, std::vector<uint8_t>(stream.bytes.begin() + at, stream.bytes.end()));
    const uint64_t expected = static_cast<uint64_t>(stream.packets - testsupport::H264InTs.heldAtTheEnd);
    // Whatever is decoded is decoded within this; a case that lost pictures
    // ends here.
    WaitUntil([&] { return open.Stats().framesDecoded >= expected; }, 5s);
    std::this_thread::sleep_for(200ms);
    return open.Stats();
}

TEST(DecoderPause, APauseInsideAKeyPictureLosesNoPicture) {
    if (!testsupport::CanEncode(testsupport::H264InTs))
        GTEST_SKIP() << "no H.264 encoder in this libavcodec";
    testsupport::Generated stream;
    // Large key pictures: more than a session takes without a picture.
    testsupport::Generate(testsupport::H264InTs, {1280, 720, 100, 6'000'000}, stream);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_GE(stream.keyRanges.size(), 3u);
    const auto [keyStart, keyEnd] = stream.keyRanges[1];
    ASSERT_GT(keyEnd - keyStart, 2 * 64 * 1024u) << "the key picture is too small to show anything";
    const std::size_t at = keyStart + (keyEnd - keyStart) / 4;
    // The same stream without a pause is what every case must match.
    const HikPlayStatistics whole = PlayWithPause(stream, at, 0ms);
    ASSERT_GT(whole.framesDecoded, static_cast<uint64_t>(stream.keyIndices[2]));
    struct Case {
        const char* name;
        std::chrono::milliseconds pause;
    };
    // Longer than the time a session may take data without a picture before
    // it starts over, and well under it.
    for (const Case& c : {Case{"a 3 s pause", 3000ms}, Case{"a 0.5 s pause", 500ms}}) {
        SCOPED_TRACE(c.name);
        const HikPlayStatistics paused = PlayWithPause(stream, at, c.pause);
        EXPECT_EQ(paused.framesDecoded, whole.framesDecoded);
        EXPECT_EQ(paused.decodeErrors, whole.decodeErrors);
    }
}

} // namespace
