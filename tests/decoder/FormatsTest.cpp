// The decoder library fed whole streams of each form a live encoder may send,
// made here with libavcodec and libavformat: every picture must come out once,
// undamaged.
#include "LiveFeed.h"
#include "StreamForms.h"
#include "Wait.h"

#include "contracts/HikPlayMpeg4.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using testsupport::Form;
using testsupport::Generated;
using testsupport::kKeyInterval;
using testsupport::OpenStream;
using testsupport::WaitUntil;

namespace {

constexpr int kWidth = 352;
constexpr int kHeight = 288;
constexpr int kPictures = 75;
constexpr unsigned kChunk = 1440;
// Twice the program stream's packet size: every key picture is larger, so none
// fits one PES packet and the demuxer has to put each together again.
constexpr std::size_t kLargeKeyPicture = 4096;

const Form kForms[] = {
    {"Mpeg4InTs", "mpeg4", "mpegts", "", 1},
    {"Mpeg4InTsWithPesLength", "mpeg4", "mpegts", "omit_video_pes_length=0", 0},
    {"H264InTs", "libx264", "mpegts", "", 1},
    {"Mpeg4InPs", "mpeg4", "vob", "", 1},
    {"H264InPs", "libx264", "vob", "", 1},
};

// In the client's receive chunks, waiting whenever the library's buffer is full.
void feed(int port, const std::vector<uint8_t>& bytes) {
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const auto n = static_cast<unsigned>(std::min<std::size_t>(kChunk, bytes.size() - at));
        if (Hik_PlayM4_InputVideoData(port, bytes.data() + at, n) != 0) {
            at += n;
            continue;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "stuck at byte " << at;
        std::this_thread::sleep_for(5ms);
    }
}

class DecoderFormats : public ::testing::TestWithParam<Form> {};

TEST_P(DecoderFormats, EveryPictureDecodesOnceWithoutError) {
    const Form& form = GetParam();
    if (!testsupport::canEncode(form))
        GTEST_SKIP() << "encoder " << form.encoder << " is not in this libavcodec";

    Generated generated;
    testsupport::generate(form, testsupport::Picture{kWidth, kHeight, kPictures, 3'000'000}, generated);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(generated.packets, kPictures);
    const std::vector<int> expectedKeys = {0, kKeyInterval, 2 * kKeyInterval};
    ASSERT_EQ(generated.keyIndices, expectedKeys);
    ASSERT_GT(generated.smallestKeyPacket, kLargeKeyPicture);

    OpenStream stream(0);
    ASSERT_TRUE(stream.ok());
    ASSERT_NE(Hik_PlayM4_Play(0, 0), 0);
    feed(0, generated.bytes);
    ASSERT_FALSE(HasFatalFailure());
    const uint64_t expected = kPictures - form.heldAtTheEnd;
    EXPECT_TRUE(WaitUntil([&] { return stream.stats().framesDecoded >= expected; }, 15s))
        << stream.stats().framesDecoded << " of " << expected << " pictures decoded";
    // Give a picture decoded a second time the chance to show up.
    EXPECT_FALSE(WaitUntil([&] { return stream.stats().framesDecoded > kPictures; }, 300ms));
    const HikPlayStatistics s = stream.stats();
    EXPECT_EQ(s.bytesTaken, generated.bytes.size());
    EXPECT_EQ(s.decodeErrors, 0u);
    EXPECT_EQ(s.width, static_cast<uint32_t>(kWidth));
    EXPECT_EQ(s.height, static_cast<uint32_t>(kHeight));
}

INSTANTIATE_TEST_SUITE_P(Forms, DecoderFormats, ::testing::ValuesIn(kForms),
                         [](const ::testing::TestParamInfo<Form>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
