#pragma once
// The buffers the decoder library fills and the window paints. Three: the
// one being filled, the newest complete one, and the one on screen, kept so
// that an expose shows it again without the decoder. The library fills them
// on the window's own thread today, but a stop (Clear) comes from the thread
// that stops the stream, and nothing here relies on one thread: every step
// holds the exchange's lock. Nothing is copied on the way; a picture the
// screen had no time for is replaced by the next one.
#include <cstdint>
#include <memory>
#include <mutex>

namespace display {

class PictureExchange {
  public:
    struct Picture {
        const unsigned char* bits = nullptr;
        int width = 0;
        int height = 0;
        int stride = 0;
        explicit operator bool() const { return bits != nullptr; }
    };

    // Toolkit thread: the size the window shows, in device pixels. Pictures
    // from the next one on are made at this size.
    void SetTargetSize(int width, int height);

    // Filling: a buffer of the target size to fill, or null while the
    // window has no size.
    unsigned char* Begin(int* width, int* height, int* stride);
    // Filling: the buffer from Begin is complete (or unused), its picture
    // `behindUs` behind the table (see HikDisplaySink::EndPicture). True
    // when the toolkit thread must be told: nothing was waiting for it yet.
    bool End(bool complete, int64_t behindUs);
    // Any thread: drawing stopped, the window shows no picture.
    bool Clear();

    // Toolkit thread: shows the newest picture with `paint(picture)`, under
    // the exchange's lock so that filling never reuses what is
    // being read. An empty picture means "no picture".
    template <typename F> void Paint(F&& paint) {
        std::lock_guard lock(mutex_);
        notified_ = false;
        if (ready_ >= 0) {
            shown_ = ready_;
            ready_ = -1;
            ++shownCount_;
        }
        paint(shown_ >= 0 ? View(shown_) : Picture{});
    }
    // Any thread: whether a picture is on show or about to be (none since
    // the last Clear).
    bool HasPicture() const;
    // Any thread: how far the newest complete picture is behind the table
    // (0 without one).
    int64_t NewestBehindUs() const;
    // Toolkit thread: an update asked for earlier may never come (a hidden
    // window is not painted); the next picture asks again.
    void Forget();

    // Pictures that reached the screen, and pictures replaced by a newer one
    // before the screen had time for them.
    uint64_t PicturesShown() const;
    uint64_t PicturesReplaced() const;

  private:
    struct Buffer {
        std::unique_ptr<unsigned char[]> bits;
        int width = 0;
        int height = 0;
        int stride = 0;
        int64_t behindUs = 0; // of the picture it holds
    };
    Picture View(int index) const;

    mutable std::mutex mutex_;
    // Guarded by mutex_. Indices into buffers_, -1 for none.
    Buffer buffers_[3];
    int filling_ = -1;
    int ready_ = -1;
    int shown_ = -1;
    int targetWidth_ = 0;
    int targetHeight_ = 0;
    bool notified_ = false;
    uint64_t replaced_ = 0;
    uint64_t shownCount_ = 0;
};

} // namespace display
