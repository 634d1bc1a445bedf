#pragma once
// Draws decoded pictures into a child window of the caller's X window, on a
// thread of its own with its own X connection. The child follows the size of
// the window it lives in; pictures are scaled to fill it. Decoded pictures
// wait in a short queue and are shown spaced as their timestamps say.
#include "common/FfmpegHandles.h"
#include "common/UniqueFd.h"
#include "decoder/PictureQueue.h"
#include "decoder/PlayStatistics.h"
#include "decoder/PresentClock.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

namespace hikplay {

class XRenderer {
  public:
    explicit XRenderer(PlayStatistics& stats);
    ~XRenderer();
    XRenderer(const XRenderer&) = delete;
    XRenderer& operator=(const XRenderer&) = delete;

    // Starts drawing into `window` (replacing any earlier target).
    void Start(unsigned long window);
    // Stops drawing and destroys the child window; returns once that is done.
    void Stop();
    // Takes the frame's references when drawing. Never waits: when the queue
    // is full the oldest picture gives way, so a slow display never holds the
    // decoder back.
    void Submit(AVFrame* frame, int64_t pts90k);
    // The stream starts over (opened again, or resynchronised): its
    // timestamps need not follow the earlier ones.
    void RestartClock();
    // Lets go of the queued pictures. The decode thread calls it before it
    // frees its decoder, so that no picture of the decoder's buffer pool is
    // released on another thread while the pool is taken down.
    void DropQueued();

  private:
    void Run(unsigned long parent);
    // What the render thread is to do after a wait: a picture that came due
    // has been copied into the current one (newPicture), or the window has
    // events (newPicture false).
    struct Work {
        bool newPicture = false;
        int64_t pts90k = -1;
    };
    // Sleeps until a picture is due, the window has events, or Stop();
    // nothing when the thread must end.
    std::optional<Work> WaitForWork(int xfd, AVFrame* current);
    void WakeThread();

    PlayStatistics& stats_;
    std::thread thread_; // started and joined by the thread calling Start/Stop

    // Wakes the render thread, which sleeps in poll() on this and its X
    // connection at once: a window event is followed at once, and nothing
    // wakes the thread while no picture and no event comes.
    common::UniqueFd wakeFd_;

    std::mutex mutex_;
    // Guarded by mutex_: the queue between the decode and render threads.
    PictureQueue queue_;
    PresentClock clock_;
    ffmpeg::FramePtr staging_; // the decoder's picture between queue and copy
    bool accepting_ = false;
    bool stopRequested_ = false;
};

} // namespace hikplay
