#include "decoder/SurfaceRenderer.h"

#include "common/SteadyClock.h"

#include <algorithm>
#include <utility>

namespace hikplay {
namespace {

// A picture this far past its moment, with a later one already due, would
// only hold the later one back.
constexpr int64_t HopelesslyLateUs = 80000;
// Spacings longer than this (a stream that paused) foresee nothing.
constexpr int64_t MaxForeseenGapUs = 200000;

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
        accepting_ = true;
        clock_ = PresentClock{};
        hostCallsAtUs_ = HostWaits;
        lastDueUs_ = -1;
        lastGapUs_ = -1;
        sink_ = sink;
    }
    sink->Attach(this);
}

void SurfaceRenderer::Stop() {
    std::shared_ptr<SinkSlot> sink;
    {
        std::lock_guard lock(mutex_);
        accepting_ = false;
        queue_.Clear();
        sink = std::move(sink_);
    }
    if (!sink)
        return;
    // Waits for a picture the host is showing from this renderer.
    sink->Detach(this);
    sink->With([](const HikDisplaySink& s) {
        if (s.Clear != nullptr)
            s.Clear(s.context);
    });
}

void SurfaceRenderer::Submit(AVFrame* frame, int64_t pts90k) {
    std::shared_ptr<SinkSlot> tell;
    int64_t delayUs = 0;
    {
        std::lock_guard lock(mutex_);
        if (!accepting_ || !queue_.Valid())
            return;
        const int64_t now = common::SteadyMicroseconds();
        const PresentClock::Placement placement = clock_.Place(pts90k, now);
        const int64_t due = clock_.DueUs(placement.timelineUs);
        // The host is told only when it would otherwise come later than this
        // picture's moment. A host coming for an earlier picture finds this
        // one queued behind it (the timeline never runs backwards); one
        // coming at the moment foreseen for the next picture finds this one
        // then, as long as the stream keeps its spacing. Telling it now would
        // cost its thread a wake-up a picture for nothing.
        // A mapping that started over (after a stall's backlog, the newest
        // picture is shown at once) brings the queued pictures' moments
        // forward too: a host planned for the old moment of the first of
        // them is told of the new one.
        const int64_t firstDue = queue_.Empty() ? due : clock_.DueUs(queue_.Front().timelineUs);
        if ((queue_.Empty() || placement.reanchored) && firstDue < hostCallsAtUs_) {
            tell = sink_;
            delayUs = std::max<int64_t>(0, firstDue - now);
            hostCallsAtUs_ = std::max(firstDue, now);
        }
        queue_.Push(frame, pts90k, placement.timelineUs);
    }
    // Outside the queue's lock: the slot may be held by a picture the host is
    // showing, which takes the queue's lock.
    if (tell)
        tell->With([delayUs](const HikDisplaySink& s) { s.PictureDue(s.context, delayUs); });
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

bool SurfaceRenderer::TakeDue(int64_t now, int64_t* pts90k, int64_t* behindUs, int64_t* nextUs) {
    if (!accepting_ || queue_.Empty()) {
        // Nothing to show: a foreseen picture that has not come yet is
        // waited for until it is submitted.
        hostCallsAtUs_ = HostWaits;
        *nextUs = -1;
        return false;
    }
    while (queue_.Size() > 1 && clock_.DueUs(queue_.At(1).timelineUs) <= now &&
           now - clock_.DueUs(queue_.Front().timelineUs) > HopelesslyLateUs)
        queue_.DropFront();
    const int64_t due = clock_.DueUs(queue_.Front().timelineUs);
    if (due > now) {
        hostCallsAtUs_ = due;
        *nextUs = due - now;
        return false;
    }
    *pts90k = queue_.Front().pts90k;
    *behindUs = clock_.BehindUs(queue_.Front().timelineUs, now);
    queue_.PopInto(picture_.get());
    lastGapUs_ =
        lastDueUs_ >= 0 && due > lastDueUs_ && due - lastDueUs_ <= MaxForeseenGapUs ? due - lastDueUs_ : -1;
    lastDueUs_ = due;
    // The host looks at the queue again before it returns.
    hostCallsAtUs_ = HostComesAnyway;
    return true;
}

int64_t SurfaceRenderer::NextCallUs(int64_t now) const {
    if (!accepting_)
        return -1;
    if (!queue_.Empty())
        return std::max<int64_t>(0, clock_.DueUs(queue_.Front().timelineUs) - now);
    // Coming back at the next picture's foreseen moment, rather than being
    // told when it arrives, spares a wake-up a picture whenever pictures
    // arrive ahead of their moments.
    const int64_t foreseen = lastDueUs_ >= 0 && lastGapUs_ > 0 ? lastDueUs_ + lastGapUs_ : -1;
    return foreseen > now ? foreseen - now : -1;
}

int64_t SurfaceRenderer::ShowDue(const HikDisplaySink& sink, bool* drawn) {
    int64_t pts90k = -1;
    int64_t behindUs = 0;
    int64_t nextUs = -1;
    {
        std::lock_guard lock(mutex_);
        if (!TakeDue(common::SteadyMicroseconds(), &pts90k, &behindUs, &nextUs))
            return nextUs;
    }
    int width = 0, height = 0, stride = 0;
    unsigned char* buffer = sink.BeginPicture(sink.context, &width, &height, &stride);
    if (buffer != nullptr) {
        *drawn = scaler_.Convert(picture_.get(), buffer, width, height, stride);
        sink.EndPicture(sink.context, *drawn ? 1 : 0, behindUs);
    }
    // The decoder's buffer goes back to it as soon as the picture is in the
    // host's memory: the host keeps what it needs for exposes.
    av_frame_unref(picture_.get());
    if (*drawn)
        stats_.FrameDrawn(pts90k, behindUs);
    std::lock_guard lock(mutex_);
    const int64_t now = common::SteadyMicroseconds();
    nextUs = NextCallUs(now);
    hostCallsAtUs_ = nextUs < 0 ? HostWaits : now + nextUs;
    return nextUs;
}

} // namespace hikplay
