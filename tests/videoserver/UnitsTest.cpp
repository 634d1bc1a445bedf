// The server's request check and its per-viewer queue.
#include "TsCheck.h"
#include "tools/video-server/ChannelLook.h"
#include "tools/video-server/Request.h"
#include "tools/video-server/TsEncoder.h"
#include "tools/video-server/Viewer.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using videoserver::Chunk;
using videoserver::ChunkPtr;
using videoserver::Viewer;

namespace {

// The filler after the eight head bytes is 0xAA and not zero, so the accepted cases also show that
// nonzero bytes behind the head do not cause a refusal.
std::vector<uint8_t> MakeRequest(int channelByte) {
    std::vector<uint8_t> r = {113, 0, 0, 0, 0x3C, 0x00, 0x06, static_cast<uint8_t>(channelByte)};
    r.resize(113, 0xAA);
    return r;
}

TEST(VideoServerRequest, ChannelComesFromByte7AndTheHeadIsChecked) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::optional<int> channel;
    };
    // A 1 in byte 1 makes the little-endian length 113 + 256 = 369, while the vector still holds
    // 113 bytes.
    auto longLength = MakeRequest(0);
    longLength[1] = 1;
    auto badByte5 = MakeRequest(0);
    badByte5[5] = 1;
    auto truncated = MakeRequest(0);
    truncated.pop_back();
    // Byte 7 counts from 0 and channels from 1, so 7 is the last value accepted and 8 the first
    // refused. An empty optional stands for a refusal.
    const Case cases[] = {
        {"channel 1", MakeRequest(0), 1},   {"channel 8", MakeRequest(7), 8},
        {"byte 7 = 8", MakeRequest(8), {}}, {"byte 7 = 255", MakeRequest(255), {}},
        {"length 369", longLength, {}},     {"byte 5", badByte5, {}},
        {"112 bytes", truncated, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(videoserver::ChannelOfRequest(c.bytes), c.channel) << c.name;
}

ChunkPtr MakeChunk(std::size_t size, bool key) {
    auto c = std::make_shared<Chunk>();
    c->bytes.assign(size, key ? 1 : 0);
    c->key = key;
    return c;
}

TEST(VideoServerViewer, StartsAtAKeyFrame) {
    Viewer viewer(10000);
    viewer.Push(MakeChunk(100, false));
    EXPECT_EQ(viewer.Next(20ms), nullptr);
    viewer.Push(MakeChunk(100, true));
    viewer.Push(MakeChunk(50, false));
    auto first = viewer.Next(20ms);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->key);
    auto second = viewer.Next(20ms);
    ASSERT_NE(second, nullptr);
    // 50 bytes shows that the 100-byte chunk pushed before the key frame was dropped for good, not
    // held back and delivered later.
    EXPECT_EQ(second->bytes.size(), 50u);
}

TEST(VideoServerViewer, LaggingViewerDropsItsQueueAndResumesAtTheNextKeyFrame) {
    Viewer viewer(1000);
    viewer.Push(MakeChunk(400, true));
    viewer.Push(MakeChunk(400, false));
    viewer.Push(MakeChunk(400, false)); // would hold 1200: too far behind
    // The overflow counts as one skip, not one for each lost chunk, and the queued key chunk goes
    // too, so Next finds nothing.
    EXPECT_EQ(viewer.Skips(), 1u);
    EXPECT_EQ(viewer.Next(20ms), nullptr);
    // These 100 bytes would fit, but they build on dropped pictures, so the viewer must go on
    // waiting for a key chunk.
    viewer.Push(MakeChunk(100, false));
    EXPECT_EQ(viewer.Next(20ms), nullptr);
    viewer.Push(MakeChunk(300, true));
    auto resumed = viewer.Next(20ms);
    ASSERT_NE(resumed, nullptr);
    EXPECT_TRUE(resumed->key);
    EXPECT_EQ(resumed->bytes.size(), 300u);
}

// Viewers joining one after another force key pictures in a row: each key
// chunk is where a viewer may begin, so each must start with the tables.
TEST(VideoServerEncoder, EveryKeyChunkStartsWithTheTables) {
    // Declared before the encoder and so destroyed after it, because the encoder's callback holds
    // a reference to this vector.
    std::vector<ChunkPtr> chunks;
    videoserver::TsEncoder encoder(videoserver::CifForm(),
                                   [&](ChunkPtr chunk) { chunks.push_back(std::move(chunk)); });
    ffmpeg::FramePtr picture(av_frame_alloc());
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = videoserver::CifForm().width;
    picture->height = videoserver::CifForm().height;
    ASSERT_GE(av_frame_get_buffer(picture.get(), 0), 0);
    const bool forced[] = {true, true, false, true, true, true, false, false, true};
    for (std::size_t i = 0; i < std::size(forced); ++i) {
        // The encoder may still hold a reference to the previous picture's buffer. In that case
        // this call gives the frame a buffer of its own, so painting does not alter a picture that
        // is still being encoded.
        ASSERT_GE(av_frame_make_writable(picture.get()), 0);
        videoserver::PaintChannel(picture.get(), 3, static_cast<int64_t>(i) * 40000, static_cast<int64_t>(i));
        encoder.Encode(picture.get(), 1'000'000 + static_cast<int64_t>(i) * 40000, forced[i]);
    }
    int keys = 0;
    for (const ChunkPtr& chunk : chunks) {
        if (!chunk->key)
            continue;
        ++keys;
        EXPECT_TRUE(testsupport::StartsWithTables(chunk->bytes)) << "key chunk " << keys;
    }
    // Six of the nine entries in forced are true. The encoder may add key pictures of its own,
    // hence at least six; the check also keeps the loop above from passing on no key chunks at
    // all.
    EXPECT_GE(keys, 6);
}

TEST(VideoServerReply, Has209BytesWithMarkerAndChannel) {
    const auto reply = videoserver::ReplyFor(6);
    EXPECT_EQ(reply.size(), 209u);
    EXPECT_EQ(reply[0], 'O');
    // The reply carries the number given to ReplyFor unchanged, without the minus one of the
    // request's byte 7.
    EXPECT_EQ(reply[4], 6);
}

} // namespace
