#pragma once
// Shows decoded pictures through the display sink the host registered for a
// window, paced by the host's thread: decoded pictures wait in a short queue,
// the host is told when the next one is due, and each is scaled once, when
// the host calls, straight into the host's buffer at the size the window
// shows. No thread of its own: the host's thread wakes once a picture to
// show it, and no other thread wakes for it.
#include "common/FfmpegHandles.h"
#include "decoder/DisplaySinks.h"
#include "decoder/PictureQueue.h"
#include "decoder/PictureScaler.h"
#include "decoder/PlayStatistics.h"
#include "decoder/PresentClock.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace hikplay {

class SurfaceRenderer : public PictureSource {
  public:
    explicit SurfaceRenderer(PlayStatistics& stats);
    ~SurfaceRenderer() override;
    SurfaceRenderer(const SurfaceRenderer&) = delete;
    SurfaceRenderer& operator=(const SurfaceRenderer&) = delete;

    // Starts showing pictures in `window` (replacing any earlier target). A
    // window without a sink shows nothing: the stream is decoded all the same.
    void Start(unsigned long window);
    // Stops showing and lets the host show its own face again; returns once
    // that is done and no picture is under way.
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

    // The host's thread, with the sink's slot held.
    int64_t ShowDue(const HikDisplaySink& sink, bool* drawn) override;

  private:
    // Under mutex_: moves the picture due at `now` into picture_ (true), with
    // how far it is behind the table (*behindUs), or says when the host
    // should come back (*nextUs, -1 for when told).
    bool TakeDue(int64_t now, int64_t* pts90k, int64_t* behindUs, int64_t* nextUs);
    // Under mutex_: when the host should come back after showing a picture.
    int64_t NextCallUs(int64_t now) const;

    PlayStatistics& stats_;

    // The host's thread's own (calls come one at a time, under the slot).
    PictureScaler scaler_;
    ffmpeg::FramePtr picture_;

    std::mutex mutex_;
    // Guarded by mutex_: the queue between the decode thread and the host.
    PictureQueue queue_;
    PresentClock clock_;
    std::shared_ptr<SinkSlot> sink_;
    bool accepting_ = false;
    // When the host comes back by itself: HostWaits while it waits to be
    // told, HostComesAnyway while a call is under way (it looks at the queue
    // before it returns). A new picture due before this tells it.
    int64_t hostCallsAtUs_ = HostWaits;
    // The last picture shown's moment and the spacing before it, from which
    // the next one's moment is foreseen.
    int64_t lastDueUs_ = -1;
    int64_t lastGapUs_ = -1;

    static constexpr int64_t HostWaits = INT64_MAX;
    static constexpr int64_t HostComesAnyway = INT64_MIN;
};

} // namespace hikplay
