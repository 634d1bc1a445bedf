#pragma once
// Shows decoded pictures through the display sink the host registered for a
// window, on a thread of its own. Decoded pictures wait in a short queue and
// are shown spaced as their timestamps say; each is scaled once, straight into
// the host's buffer at the size the window shows.
#include "common/FfmpegHandles.h"
#include "decoder/DisplaySinks.h"
#include "decoder/PictureQueue.h"
#include "decoder/PictureScaler.h"
#include "decoder/PlayStatistics.h"
#include "decoder/PresentClock.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace hikplay {

class SurfaceRenderer {
  public:
    explicit SurfaceRenderer(PlayStatistics& stats);
    ~SurfaceRenderer();
    SurfaceRenderer(const SurfaceRenderer&) = delete;
    SurfaceRenderer& operator=(const SurfaceRenderer&) = delete;

    // Starts showing pictures in `window` (replacing any earlier target). A
    // window without a sink shows nothing: the stream is decoded all the same.
    void Start(unsigned long window);
    // Stops showing and lets the host show its own face again; returns once
    // that is done.
    void Stop();
    // Takes the frame's references when showing. Never waits for the screen:
    // when the queue is full the oldest picture gives way, so a slow display
    // never holds the decoder back.
    void Submit(AVFrame* frame, int64_t pts90k);
    // The stream starts over (opened again, or resynchronised): its
    // timestamps need not follow the earlier ones.
    void RestartClock();
    // Lets go of the queued pictures. The decode thread calls it before it
    // frees its decoder, so that the decoder's pictures go back to its pool
    // while the pool is still whole.
    void DropQueued();

  private:
    void Run(const std::shared_ptr<SinkSlot>& sink);
    // Waits until a picture is due and moves it into picture_; false when the
    // thread must end.
    bool WaitForPicture(int64_t* pts90k);
    bool Show(SinkSlot& sink);

    PlayStatistics& stats_;
    std::thread thread_; // started and joined by the thread calling Start/Stop

    // The render thread's own.
    PictureScaler scaler_;
    ffmpeg::FramePtr picture_;

    std::mutex mutex_;
    // Guarded by mutex_: the queue between the decode and render threads.
    std::condition_variable wake_;
    PictureQueue queue_;
    PresentClock clock_;
    bool accepting_ = false;
    bool stopRequested_ = false;
    // When the render thread wakes by itself: WakesNever while it waits to
    // be told, WakesAnyway while it is not waiting and will look at the
    // queue before it does. A new picture due before this wakes it.
    int64_t renderWakesAtUs_ = WakesAnyway;
    // The render thread's own, under mutex_: the last picture shown's moment
    // and the spacing before it, from which the next one's moment is foreseen.
    int64_t lastDueUs_ = -1;
    int64_t lastGapUs_ = -1;

    static constexpr int64_t WakesNever = INT64_MAX;
    static constexpr int64_t WakesAnyway = INT64_MIN;
};

} // namespace hikplay
