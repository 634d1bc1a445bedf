// The render thread on its own, fed by hand: between pictures of a steady
// stream it sleeps until the next one's foreseen moment, and a picture due
// sooner than that (the stream starting over, a cut in its timestamps) still
// wakes it and is shown at once, not at the moment it foresaw.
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
    static void End(void* context, int drawn) {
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

TEST(RendererWake, APictureDueSoonerThanForeseenIsShownAtOnce) {
    constexpr unsigned long Window = 0x51a7;
    RecordingSink host;
    const HikDisplaySink sink{&host, &RecordingSink::Begin, &RecordingSink::End, nullptr};
    ASSERT_TRUE(hikplay::RegisterSink(Window, &sink));
    hikplay::PlayStatistics stats;
    {
        hikplay::SurfaceRenderer renderer(stats);
        renderer.Start(Window);

        // A steady stream, slow enough that the thread's foreseen sleep
        // between pictures is long: 190 ms a picture.
        constexpr int64_t Step90k = 190 * 90;
        constexpr int Steady = 6;
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < Steady; ++i) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(190 * i));
            Submit(renderer, 900000 + i * Step90k);
        }
        ASSERT_TRUE(host.WaitForCount(Steady));

        // Right after the last one is shown, the stream starts over: its
        // timestamps step back, so the picture is due at once, well before
        // the moment foreseen for the steady stream's next one.
        std::this_thread::sleep_until(host.At(Steady - 1) + std::chrono::milliseconds(10));
        const Clock::time_point submitted = Clock::now();
        Submit(renderer, 1000);
        ASSERT_TRUE(host.WaitForCount(Steady + 1));
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(host.At(Steady) - submitted).count();
        // Sleeping on to the foreseen moment would have taken about 180 ms.
        EXPECT_LT(waited, 120) << "the picture waited for the steady stream's foreseen moment";
        renderer.Stop();
    }
    hikplay::RegisterSink(Window, nullptr);
}

// When the foreseen picture does not come (the stream pauses), the thread
// goes on waiting, and the picture that comes later is shown when it comes.
TEST(RendererWake, AStreamThatPausesIsShownAgainWhenItComesBack) {
    constexpr unsigned long Window = 0x51a8;
    RecordingSink host;
    const HikDisplaySink sink{&host, &RecordingSink::Begin, &RecordingSink::End, nullptr};
    ASSERT_TRUE(hikplay::RegisterSink(Window, &sink));
    hikplay::PlayStatistics stats;
    {
        hikplay::SurfaceRenderer renderer(stats);
        renderer.Start(Window);
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < 4; ++i) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(40 * i));
            Submit(renderer, i * 3600);
        }
        ASSERT_TRUE(host.WaitForCount(4));
        // A pause of a second, then the stream goes on where it would have
        // been.
        std::this_thread::sleep_until(start + std::chrono::milliseconds(40 * 3 + 1000));
        const Clock::time_point submitted = Clock::now();
        Submit(renderer, 3 * 3600 + 90000);
        ASSERT_TRUE(host.WaitForCount(5)) << "the picture after the pause never came";
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(host.At(4) - submitted).count(), 500);
        renderer.Stop();
    }
    hikplay::RegisterSink(Window, nullptr);
}

} // namespace
