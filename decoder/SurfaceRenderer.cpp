#include "decoder/SurfaceRenderer.h"

#include "common/ThreadName.h"

#include <algorithm>
#include <chrono>

namespace hikplay {
namespace {

// A picture this far past its moment, with a later one already due, would
// only hold the later one back.
constexpr int64_t HopelesslyLateUs = 80000;

int64_t SteadyMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

SurfaceRenderer::SurfaceRenderer(PlayStatistics& stats) : stats_(stats), picture_(av_frame_alloc()) {}

SurfaceRenderer::~SurfaceRenderer() {
    Stop();
}

void SurfaceRenderer::Start(unsigned long window) {
    Stop();
    std::shared_ptr<SinkSlot> sink = FindSink(window);
    if (!sink || !picture_)
        return;
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = false;
        accepting_ = true;
        clock_ = PresentClock{};
    }
    thread_ = std::thread([this, sink = std::move(sink)] {
        common::NameCurrentThread("video-render");
        Run(sink);
    });
}

void SurfaceRenderer::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = true;
        accepting_ = false;
        queue_.Clear();
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void SurfaceRenderer::Submit(AVFrame* frame, int64_t pts90k) {
    bool wasEmpty = false;
    {
        std::lock_guard lock(mutex_);
        if (!accepting_ || !queue_.Valid())
            return;
        const PresentClock::Placement placement = clock_.Place(pts90k, SteadyMicroseconds());
        wasEmpty = queue_.Empty();
        queue_.Push(frame, pts90k, placement.timelineUs);
    }
    // A thread already waiting for an earlier picture's moment wakes at that
    // moment and finds this one queued behind it: the timeline never runs
    // backwards, so the new picture is never due first. Waking it now would
    // cost a wake-up a picture for nothing.
    if (wasEmpty)
        wake_.notify_one();
}

void SurfaceRenderer::DropQueued() {
    std::lock_guard lock(mutex_);
    queue_.Clear();
}

void SurfaceRenderer::RestartClock() {
    std::lock_guard lock(mutex_);
    clock_.Restart();
}

bool SurfaceRenderer::WaitForPicture(int64_t* pts90k) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stopRequested_)
            return false;
        if (queue_.Empty()) {
            // Nothing wakes the thread while no picture comes.
            wake_.wait(lock);
            continue;
        }
        const int64_t now = SteadyMicroseconds();
        while (queue_.Size() > 1 && clock_.DueUs(queue_.At(1).timelineUs) <= now &&
               now - clock_.DueUs(queue_.Front().timelineUs) > HopelesslyLateUs)
            queue_.DropFront();
        const int64_t due = clock_.DueUs(queue_.Front().timelineUs);
        if (due <= now) {
            *pts90k = queue_.Front().pts90k;
            queue_.PopInto(picture_.get());
            return true;
        }
        wake_.wait_for(lock, std::chrono::microseconds(std::min<int64_t>(due - now, 1000000)));
    }
}

bool SurfaceRenderer::Show(SinkSlot& sink) {
    bool drawn = false;
    sink.With([&](const HikDisplaySink& s) {
        int width = 0, height = 0, stride = 0;
        unsigned char* buffer = s.BeginPicture(s.context, &width, &height, &stride);
        if (buffer == nullptr)
            return;
        drawn = scaler_.Convert(picture_.get(), buffer, width, height, stride);
        s.EndPicture(s.context, drawn ? 1 : 0);
    });
    return drawn;
}

void SurfaceRenderer::Run(const std::shared_ptr<SinkSlot>& sink) {
    int64_t pts90k = -1;
    while (WaitForPicture(&pts90k)) {
        const bool drawn = Show(*sink);
        // The decoder's buffer goes back to it as soon as the picture is in
        // the host's memory: the host keeps what it needs for exposes.
        av_frame_unref(picture_.get());
        if (drawn)
            stats_.FrameDrawn(pts90k);
    }
    sink->With([](const HikDisplaySink& s) {
        if (s.Clear != nullptr)
            s.Clear(s.context);
    });
}

} // namespace hikplay
