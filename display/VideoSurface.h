#pragma once
// The window the decoder library's pictures reach the screen through, on
// every platform the toolkit runs on: when the library says a picture is due,
// the window's thread has it filled into a buffer of the window's size in
// device pixels (its display sink, registered under the window's handle) and
// paints it 1:1, in the same wake-up. It takes no input, and shows
// "Connect ..." while it has no picture, and over the last picture, dimmed,
// once no new one has come for a while, or while the pictures that come are
// more than a second behind the table (the library tells how far each is):
// a frozen or a lagging picture is not the live table.
#include "display/LagMark.h"
#include "display/PictureExchange.h"

#include <QBackingStore>
#include <QTimer>
#include <QWindow>

#include <atomic>
#include <functional>
#include <memory>

#include <cstdint>

namespace display {

class VideoSurface : public QWindow {
    Q_OBJECT
  public:
    VideoSurface();
    // Unregisters the sink first: no callback of the library reaches a
    // window that is going.
    ~VideoSurface() override;

    // The handle the decoder library knows this window by. Fixed for the
    // window's life, whatever the platform does with its native window.
    unsigned long Handle() const { return handle_; }
    // Pictures that reached the screen since the window was made, and those
    // a newer one replaced first (for tests and benchmarks).
    uint64_t PicturesShown() const { return exchange_.PicturesShown(); }
    uint64_t PicturesReplaced() const { return exchange_.PicturesReplaced(); }
    // Whether the picture on show is marked as frozen (no new one came for
    // FrozenAfterMs); for tests.
    bool ShowsFrozen() const { return frozen_; }
    static constexpr int FrozenAfterMs = 1500;
    // Whether the picture on show is marked as behind the table (see
    // LagMark); for tests.
    bool ShowsBehind() const { return lagMark_.Marked(); }
    // The marks in force, from any thread (for benchmarks): FrozenMark and
    // BehindMark bits.
    static constexpr int FrozenMark = 1;
    static constexpr int BehindMark = 2;
    int Marks() const { return marks_.load(std::memory_order_relaxed); }

    // Shows the newest picture (or the window's own face) now, if the window
    // is on screen.
    void Present();

    // Stops showing pictures and calls `then` once the compositor has taken
    // the last one shown (at the latest after a short wait), so that the
    // window can be hidden with nothing of it under way. Where no compositor
    // answers each picture, `then` runs at once. Resume() cancels it.
    void Quiesce(std::function<void()> then);
    void Resume();

  protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void exposeEvent(QExposeEvent* event) override;

  private:
    // The display sink's callbacks: the pictures' on this window's thread,
    // within ShowDue; Clear on the thread that stops the stream; PictureDue
    // on the library's decode thread.
    static unsigned char* BeginPicture(void* context, int* width, int* height, int* stride);
    static void EndPicture(void* context, int drawn, int64_t behindUs);
    static void Clear(void* context);
    static void PictureDue(void* context, int64_t delayUs);

    // Has the library show the picture due now, paints it, and plans the
    // next call.
    void ShowDue();
    // Plans the next ShowDue for a moment of the steady clock (microseconds).
    void ShowAt(int64_t dueUs);

    // Marks the picture as frozen once no new one has come for
    // FrozenAfterMs; otherwise looks again when that will be so.
    void CheckFrozen();
    // A new picture is on show: the marks follow it.
    void FollowPicture();
    // Plans the lag mark's look, or calls it off.
    void PlanBehindCheck();
    void CheckBehind();
    // Stop cleared the picture: nothing is left to mark.
    void Cleared();

    void FollowSize();
    // How many bands of the window's height the backing store holds.
    int Bands() const;
    static bool OnWayland();
    void FinishQuiesce();

    PictureExchange exchange_;
    std::unique_ptr<QBackingStore> store_;
    unsigned long handle_ = 0;
    int band_ = 0; // the band the last picture was painted in
    // Set from Quiesce until Resume or until `quiesced_` has run.
    bool quiescing_ = false;
    std::function<void()> quiesced_;
    // When the next picture is due.
    QTimer showTimer_;
    // Set once the window has looked again by itself after the library said
    // to wait; cleared by every moment the library names.
    bool lookedAgain_ = false;
    // The longest a quiesce waits; one timer, so that a quiesce's limit
    // never ends a later one early.
    QTimer quiesceLimit_;
    // When the newest picture came (steady clock, microseconds), and whether
    // the one on show is marked frozen. The check runs once a FrozenAfterMs
    // at most while pictures come, not once a picture.
    int64_t lastPictureUs_ = 0;
    bool frozen_ = false;
    QTimer frozenCheck_;
    // Whether the pictures that come are behind the table, and the look that
    // marks them once they have been long enough; like the frozen check, it
    // runs only while a lag is building.
    LagMark lagMark_;
    QTimer behindCheck_;
    // frozen_ and the lag mark as Marks() gives them, written at each paint.
    std::atomic<int> marks_{0};
};

} // namespace display
