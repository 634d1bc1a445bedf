// The renderer on its own, fed by hand, shown by a host's thread: between
// pictures of a steady stream the host comes back at the next one's foreseen
// moment, and a picture due sooner than that (the stream starting over, a cut
// in its timestamps) still calls the host and is shown at once, not at the
// moment foreseen.
#include "SinkHost.h"

#include "decoder/DisplaySinks.h"
#include "decoder/PlayStatistics.h"
#include "decoder/SurfaceRenderer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A host's sink that notes when each picture was complete.
struct RecordingSink {
    testsupport::SinkHost* thread = nullptr;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Clock::time_point> drawn;
    unsigned char pixels[16 * 16 * 4] = {};

    static unsigned char* Begin(void* context, int* width, int* height, int* stride) {
        *width = 16;
        *height = 16;
        *stride = 16 * 4;
        return static_cast<RecordingSink*>(context)->pixels;
    }
    static void End(void* context, int drawn, int64_t) {
        auto* self = static_cast<RecordingSink*>(context);
        if (!drawn)
            return;
        std::lock_guard lock(self->mutex);
        self->drawn.push_back(Clock::now());
        self->changed.notify_all();
    }
    bool WaitForCount(std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return drawn.size() >= count; });
    }
    std::size_t Count() {
        std::lock_guard lock(mutex);
        return drawn.size();
    }
    Clock::time_point At(std::size_t i) {
        std::lock_guard lock(mutex);
        return drawn.at(i);
    }
};

ffmpeg::FramePtr SmallPicture() {
    ffmpeg::FramePtr frame(av_frame_alloc());
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = 32;
    frame->height = 32;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return nullptr;
    for (int plane = 0; plane < 3; ++plane)
        std::memset(frame->data[plane], 128,
                    static_cast<std::size_t>(frame->linesize[plane]) * (plane ? 16 : 32));
    return frame;
}

// The renderer takes the picture's references: each submission a picture of
// its own.
void Submit(hikplay::SurfaceRenderer& renderer, int64_t pts90k) {
    ffmpeg::FramePtr picture = SmallPicture();
    ASSERT_TRUE(picture);
    renderer.Submit(picture.get(), pts90k);
}

// A renderer showing into a recording host's sink, and a steady stream fed
// to it by hand.
class RendererWake : public ::testing::Test {
  protected:
    static constexpr unsigned long Window = 0x51a7;

    void SetUp() override {
        host.thread = &hostThread;
        const HikDisplaySink sink{&host, &RecordingSink::Begin, &RecordingSink::End, nullptr, &HostDue};
        ASSERT_TRUE(hikplay::RegisterSink(Window, &sink));
        renderer.Start(Window);
    }
    void TearDown() override {
        renderer.Stop();
        hikplay::RegisterSink(Window, nullptr);
    }

    // Submits `count` pictures `spacingMs` apart, in real time and in
    // timestamps, and waits until all are shown.
    void PlaySteady(int count, int spacingMs, int64_t firstPts90k) {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < count; ++i) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(spacingMs * i));
            Submit(renderer, firstPts90k + int64_t{i} * spacingMs * 90);
        }
        ASSERT_TRUE(host.WaitForCount(static_cast<std::size_t>(count)));
    }

    // Submits one picture after `afterLastMs` past the last one shown, and
    // returns how long it took to be shown (ms), or -1 if it never was.
    int64_t ShowAfterLast(int afterLastMs, int64_t pts90k) {
        const std::size_t shown = host.Count();
        std::this_thread::sleep_until(host.At(shown - 1) + std::chrono::milliseconds(afterLastMs));
        const Clock::time_point submitted = Clock::now();
        Submit(renderer, pts90k);
        if (!host.WaitForCount(shown + 1))
            return -1;
        return std::chrono::duration_cast<std::chrono::milliseconds>(host.At(shown) - submitted).count();
    }

    static void HostDue(void* context, int64_t delayUs) {
        static_cast<RecordingSink*>(context)->thread->Due(delayUs);
    }

    RecordingSink host;
    hikplay::PlayStatistics stats;
    hikplay::SurfaceRenderer renderer{stats};
    testsupport::SinkHost hostThread{[](int* drawn) {
        bool shown = false;
        const int64_t next = hikplay::ShowDue(Window, &shown);
        *drawn = shown ? 1 : 0;
        return next;
    }};
};

TEST_F(RendererWake, APictureDueSoonerThanForeseenIsShownAtOnce) {
    // A steady stream, slow enough that the host's wait for the foreseen
    // moment between pictures is long: 190 ms a picture.
    PlaySteady(6, 190, 900000);
    // Right after the last one is shown, the stream starts over: its
    // timestamps step back, so the picture is due at once, well before the
    // moment foreseen for the steady stream's next one (about 180 ms on).
    const int64_t waited = ShowAfterLast(10, 1000);
    ASSERT_GE(waited, 0) << "the picture was never shown";
    EXPECT_LT(waited, 120) << "the picture waited for the steady stream's foreseen moment";
}

// When the foreseen picture does not come (the stream pauses), the host
// waits to be told, and the picture that comes later is shown when it comes.
TEST_F(RendererWake, AStreamThatPausesIsShownAgainWhenItComesBack) {
    PlaySteady(4, 40, 0);
    const int64_t waited = ShowAfterLast(1000, 4 * 3600 + 90000);
    ASSERT_GE(waited, 0) << "the picture after the pause was never shown";
    EXPECT_LT(waited, 500);
}

} // namespace

namespace {

// A host that counts what the library tells it and shows pictures only when
// the test calls, so that the protocol is seen step by step.
struct CountingHost {
    std::vector<int64_t> told; // PictureDue's delays, in order
    int shown = 0;
    unsigned char pixels[16 * 16 * 4] = {};

    static unsigned char* Begin(void* context, int* width, int* height, int* stride) {
        *width = 16;
        *height = 16;
        *stride = 16 * 4;
        return static_cast<CountingHost*>(context)->pixels;
    }
    static void End(void* context, int drawn, int64_t) {
        static_cast<CountingHost*>(context)->shown += drawn ? 1 : 0;
    }
    static void Due(void* context, int64_t delayUs) {
        static_cast<CountingHost*>(context)->told.push_back(delayUs);
    }
};

// A burst of pictures (as the receiver's chunks bring them) tells the host
// once; each call shows one picture and names the next one's moment; after
// the last the host is sent to the foreseen moment, and only when nothing has
// come by then does it wait to be told again.
TEST(HostProtocol, ABurstTellsTheHostOnceAndEachCallNamesTheNextMoment) {
    constexpr unsigned long Window = 0x51a8;
    constexpr int64_t SpacingUs = 120000;
    // Three pictures: a burst that brings more of the stream at once than a
    // sound stream's jitter (a stall's backlog) is shown from its newest.
    constexpr int Burst = 3;
    CountingHost host;
    const HikDisplaySink sink{&host, &CountingHost::Begin, &CountingHost::End, nullptr, &CountingHost::Due};
    ASSERT_TRUE(hikplay::RegisterSink(Window, &sink));
    hikplay::PlayStatistics stats;
    {
        hikplay::SurfaceRenderer renderer(stats);
        renderer.Start(Window);
        // 120 ms apart: a late call on a loaded machine still comes before
        // the next picture's moment.
        for (int i = 0; i < Burst; ++i)
            Submit(renderer, 90000 + int64_t{i} * SpacingUs * 9 / 100);
        ASSERT_EQ(host.told.size(), 1u) << "pictures queued behind the first must not call the host again";
        EXPECT_LE(host.told[0], 1000) << "the first picture of a stream is due at once";

        bool drawn = false;
        int64_t next = hikplay::ShowDue(Window, &drawn);
        ASSERT_TRUE(drawn);
        for (int i = 1; i < Burst; ++i) {
            // The next picture's moment, a spacing after the last one's.
            ASSERT_GT(next, 0) << "picture " << i;
            ASSERT_LE(next, SpacingUs) << "picture " << i;
            // Coming early shows nothing and names the same moment.
            int64_t early = hikplay::ShowDue(Window, &drawn);
            EXPECT_FALSE(drawn);
            EXPECT_GT(early, 0);
            EXPECT_LE(early, next);
            std::this_thread::sleep_for(std::chrono::microseconds(early));
            next = hikplay::ShowDue(Window, &drawn);
            ASSERT_TRUE(drawn) << "picture " << i;
        }
        EXPECT_EQ(host.shown, Burst);
        // Queue empty: the host comes back at the foreseen moment.
        ASSERT_GT(next, 0);
        ASSERT_LE(next, SpacingUs);
        std::this_thread::sleep_for(std::chrono::microseconds(next));
        EXPECT_EQ(hikplay::ShowDue(Window, &drawn), -1)
            << "nothing came by the foreseen moment: wait to be told";
        EXPECT_FALSE(drawn);
        EXPECT_EQ(host.told.size(), 1u);
        Submit(renderer, 90000 + Burst * SpacingUs * 9 / 100);
        EXPECT_EQ(host.told.size(), 2u) << "a waiting host is told of the next picture";

        renderer.Stop();
        EXPECT_EQ(hikplay::ShowDue(Window, &drawn), -1) << "a stopped stream shows nothing";
        EXPECT_FALSE(drawn);
    }
    hikplay::RegisterSink(Window, nullptr);
}

// A picture that comes far ahead of its moment ends a stall's backlog: the
// host, planned for the moment of a picture queued before it, is told at
// once, and the call shows the newest picture, not the queued one.
TEST(HostProtocol, ABacklogsNewestPictureIsShownAtOnce) {
    constexpr unsigned long Window = 0x51a9;
    CountingHost host;
    const HikDisplaySink sink{&host, &CountingHost::Begin, &CountingHost::End, nullptr, &CountingHost::Due};
    ASSERT_TRUE(hikplay::RegisterSink(Window, &sink));
    hikplay::PlayStatistics stats;
    {
        hikplay::SurfaceRenderer renderer(stats);
        renderer.Start(Window);
        Submit(renderer, 90000);
        bool drawn = false;
        hikplay::ShowDue(Window, &drawn);
        ASSERT_TRUE(drawn);
        // The next picture, due a frame period on: the host is planned for then.
        Submit(renderer, 90000 + 3600);
        ASSERT_EQ(host.told.size(), 2u);
        EXPECT_GT(host.told[1], 1000);
        // Half a second more of the stream comes at once.
        const int64_t newest = 90000 + 3600 + 45000;
        Submit(renderer, newest);
        ASSERT_EQ(host.told.size(), 3u) << "the host must come now, not at the queued picture's moment";
        EXPECT_LE(host.told[2], 1000);
        hikplay::ShowDue(Window, &drawn);
        ASSERT_TRUE(drawn);
        EXPECT_EQ(stats.Snapshot().lastDrawnPts90k, newest);
        EXPECT_EQ(host.shown, 2) << "the queued picture behind the table is left out";
        renderer.Stop();
    }
    hikplay::RegisterSink(Window, nullptr);
}

} // namespace
