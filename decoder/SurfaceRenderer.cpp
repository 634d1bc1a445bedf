#include "decoder/SurfaceRenderer.h"

#include "common/ThreadName.h"

#include <algorithm>
#include <chrono>

namespace hikplay {
namespace {

// A picture this far past its moment, with a later one already due, would
// only hold the later one back.
constexpr int64_t HopelesslyLateUs = 80000;
// Spacings longer than this (a stream that paused) foresee nothing.
constexpr int64_t MaxForeseenGapUs = 200000;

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
        renderWakesAtUs_ = WakesAnyway;
        lastDueUs_ = -1;
        lastGapUs_ = -1;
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
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        if (!accepting_ || !queue_.Valid())
            return;
        const PresentClock::Placement placement = clock_.Place(pts90k, SteadyMicroseconds());
        // The render thread is woken only when it would otherwise sleep past
        // this picture's moment. A thread waiting for an earlier picture's
        // moment finds this one queued behind it (the timeline never runs
        // backwards); one waiting for the moment it foresaw for the next
        // picture wakes when this one is due, as long as the stream keeps its
        // spacing. Waking it now would cost a wake-up a picture for nothing.
        wake = queue_.Empty() && clock_.DueUs(placement.timelineUs) < renderWakesAtUs_;
        queue_.Push(frame, pts90k, placement.timelineUs);
    }
    if (wake)
        wake_.notify_one();
}

void SurfaceRenderer::DropQueued() {
    std::lock_guard lock(mutex_);
    queue_.Clear();
}

void SurfaceRenderer::RestartClock() {
    std::lock_guard lock(mutex_);
    clock_.Restart();
    lastDueUs_ = -1;
}

bool SurfaceRenderer::WaitForPicture(int64_t* pts90k) {
    std::unique_lock lock(mutex_);
    // Foreseen once a picture: after the first sleep for it comes to
    // nothing, the thread waits to be told.
    int64_t foreseenUs = lastDueUs_ >= 0 && lastGapUs_ > 0 ? lastDueUs_ + lastGapUs_ : -1;
    for (;;) {
        if (stopRequested_)
            return false;
        const int64_t now = SteadyMicroseconds();
        if (queue_.Empty()) {
            // Sleeping until the next picture's foreseen moment, rather than
            // until it arrives, spares a wake-up a picture whenever pictures
            // arrive ahead of their moments.
            if (foreseenUs > now) {
                renderWakesAtUs_ = foreseenUs;
                wake_.wait_for(lock, std::chrono::microseconds(foreseenUs - now));
            } else {
                renderWakesAtUs_ = WakesNever;
                wake_.wait(lock);
            }
            renderWakesAtUs_ = WakesAnyway;
            foreseenUs = -1;
            continue;
        }
        while (queue_.Size() > 1 && clock_.DueUs(queue_.At(1).timelineUs) <= now &&
               now - clock_.DueUs(queue_.Front().timelineUs) > HopelesslyLateUs)
            queue_.DropFront();
        const int64_t due = clock_.DueUs(queue_.Front().timelineUs);
        if (due <= now) {
            *pts90k = queue_.Front().pts90k;
            queue_.PopInto(picture_.get());
            lastGapUs_ = lastDueUs_ >= 0 && due > lastDueUs_ && due - lastDueUs_ <= MaxForeseenGapUs
                             ? due - lastDueUs_
                             : -1;
            lastDueUs_ = due;
            return true;
        }
        renderWakesAtUs_ = due;
        wake_.wait_for(lock, std::chrono::microseconds(std::min<int64_t>(due - now, 1000000)));
        renderWakesAtUs_ = WakesAnyway;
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
