// The decoder library fed, at a live stream's own pace, a stream whose first
// bytes are junk or belong to another form (what a channel switch can leave
// at the front): the pictures of the stream that follows must come all the
// same. And a stream that only starts slowly must not be started over.
#include "LiveFeed.h"
#include "StreamForms.h"
#include "Wait.h"

#include "contracts/HikPlayMpeg4.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using testsupport::Form;
using testsupport::Generated;
using testsupport::H264InPs;
using testsupport::H264InTs;
using testsupport::Mpeg4InPs;
using testsupport::Mpeg4InTs;
using testsupport::OpenStream;
using testsupport::Picture;
using testsupport::WaitUntil;

namespace {

constexpr unsigned Chunk = 1440;
constexpr auto PictureTime = 40ms;

// A channel's rate: what the receiver carries with room to spare.
const Picture Front{352, 288, 50, 400'000};
const Picture Stream{176, 144, 200, 400'000};

struct Change {
    const char* name;
    const Form* front; // null: junk
    std::size_t frontBytes;
    const Form* stream;
};

void PrintTo(const Change& change, std::ostream* out) {
    *out << change.name;
}

const Change Changes[] = {
    {"NothingThenH264InPs", nullptr, 0, &H264InPs},
    {"JunkThenH264InPs", nullptr, 48 * 1024, &H264InPs},
    {"JunkThenMpeg4InTs", nullptr, 48 * 1024, &Mpeg4InTs},
    {"Mpeg4InTsThenH264InPs", &Mpeg4InTs, 2 * Chunk, &H264InPs},
    {"H264InPsThenMpeg4InTs", &H264InPs, 2 * Chunk, &Mpeg4InTs},
    {"Mpeg4InTsThenH264InTs", &Mpeg4InTs, 2 * Chunk, &H264InTs},
    {"H264InTsThenMpeg4InTs", &H264InTs, 2 * Chunk, &Mpeg4InTs},
    {"H264InPsThenMpeg4InPs", &H264InPs, 2 * Chunk, &Mpeg4InPs},
    {"Mpeg4InPsThenH264InPs", &Mpeg4InPs, 2 * Chunk, &H264InPs},
};

// Hands bytes to the library in the client's chunks, retrying while its
// buffer is full.
void Put(int port, const uint8_t* data, std::size_t length) {
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    std::size_t at = 0;
    while (at < length) {
        const auto n = static_cast<unsigned>(std::min<std::size_t>(Chunk, length - at));
        if (Hik_PlayM4_InputVideoData(port, data + at, n) != 0) {
            at += n;
            continue;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "stuck at byte " << at;
        std::this_thread::sleep_for(5ms);
    }
}

// The stream at its own pace: each picture's share of the bytes per picture time.
void PutPaced(int port, const Generated& stream, std::size_t from = 0) {
    const std::size_t perPicture = stream.bytes.size() / static_cast<std::size_t>(stream.packets) + 1;
    auto next = std::chrono::steady_clock::now();
    for (std::size_t at = from; at < stream.bytes.size(); at += perPicture) {
        Put(port, stream.bytes.data() + at, std::min(perPicture, stream.bytes.size() - at));
        if (::testing::Test::HasFatalFailure())
            return;
        next += PictureTime;
        std::this_thread::sleep_until(next);
    }
}

class FormChange : public ::testing::TestWithParam<Change> {};

TEST_P(FormChange, PicturesOfTheStreamThatFollows) {
    const Change& change = GetParam();
    if (!testsupport::CanEncode(*change.stream) || (change.front && !testsupport::CanEncode(*change.front)))
        GTEST_SKIP() << "an encoder is not in this libavcodec";

    std::vector<uint8_t> front;
    if (change.front != nullptr) {
        Generated other;
        testsupport::Generate(*change.front, Front, other);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_GE(other.bytes.size(), change.frontBytes);
        front.assign(other.bytes.begin(),
                     other.bytes.begin() + static_cast<std::ptrdiff_t>(change.frontBytes));
    } else {
        std::mt19937 random(11);
        front.resize(change.frontBytes);
        for (uint8_t& b : front)
            b = static_cast<uint8_t>(random());
    }
    Generated stream;
    testsupport::Generate(*change.stream, Stream, stream);
    ASSERT_FALSE(HasFatalFailure());

    OpenStream open(0);
    ASSERT_TRUE(open.Ok());
    ASSERT_NE(Hik_PlayM4_Play(0, 0), 0);
    Put(0, front.data(), front.size());
    PutPaced(0, stream);
    ASSERT_FALSE(HasFatalFailure());

    // Everything from the fifth key picture on, at the latest: the form is
    // found again within about two seconds of the stream, and the next key
    // picture may come just before the new session looks.
    const uint64_t expected = Stream.pictures - 4 * testsupport::KeyInterval - change.stream->heldAtTheEnd;
    EXPECT_TRUE(WaitUntil([&] { return open.Stats().framesDecoded >= expected; }, 5s))
        << open.Stats().framesDecoded << " pictures decoded, expected " << expected << "; "
        << open.Stats().decodeErrors << " errors, " << open.Stats().bytesTaken << " bytes taken";
    const HikPlayStatistics s = open.Stats();
    EXPECT_EQ(s.width, static_cast<uint32_t>(Stream.width));
    EXPECT_EQ(s.height, static_cast<uint32_t>(Stream.height));
}

INSTANTIATE_TEST_SUITE_P(Changes, FormChange, ::testing::ValuesIn(Changes),
                         [](const ::testing::TestParamInfo<Change>& info) {
                             return std::string(info.param.name);
                         });

// A stream that stalls for longer than the library waits for a picture, but
// with little data taken, is a slow stream, not a wrong one: starting over in
// the stall would lose the key picture that is half in, and with it the
// pictures up to the next one.
TEST(SlowStream, IsNotStartedOver) {
    const Form& form = Mpeg4InTs;
    Generated stream;
    // A rate at which a key picture spans several chunks.
    testsupport::Generate(form, Picture{352, 288, 50, 1'200'000}, stream);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_GT(stream.smallestKeyPacket, 2 * Chunk);

    OpenStream open(0);
    ASSERT_TRUE(open.Ok());
    ASSERT_NE(Hik_PlayM4_Play(0, 0), 0);
    // The tables and the first part of the first key picture, then nothing.
    const std::size_t stalledAt = 2 * Chunk;
    Put(0, stream.bytes.data(), stalledAt);
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(open.Stats().framesDecoded, 0u);
    PutPaced(0, stream, stalledAt);
    ASSERT_FALSE(HasFatalFailure());

    const uint64_t expected = static_cast<uint64_t>(stream.packets - form.heldAtTheEnd);
    EXPECT_TRUE(WaitUntil([&] { return open.Stats().framesDecoded >= expected; }, 5s))
        << open.Stats().framesDecoded << " of " << expected << " pictures decoded";
    EXPECT_EQ(open.Stats().decodeErrors, 0u);
}

} // namespace
