#pragma once
// A bounded first-in first-out queue of decoded pictures waiting for their
// moment on screen. The frames are allocated once; pictures move in and out by
// reference, so a steady stream allocates nothing here.
//
// Not thread-safe: the renderer uses it under its own lock.
#include "common/FfmpegHandles.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace hikplay {

class PictureQueue {
  public:
    static constexpr std::size_t Capacity = 8;

    struct Entry {
        ffmpeg::FramePtr frame;
        int64_t pts90k = -1;
        int64_t timelineUs = 0;
    };

    PictureQueue();
    PictureQueue(const PictureQueue&) = delete;
    PictureQueue& operator=(const PictureQueue&) = delete;

    bool Valid() const { return valid_; }
    bool Empty() const { return count_ == 0; }
    std::size_t Size() const { return count_; }
    // Takes the frame's references. When full, the oldest picture makes room
    // (returns true then): a live picture is worth more than an old one.
    bool Push(AVFrame* frame, int64_t pts90k, int64_t timelineUs);
    const Entry& Front() const { return slots_[head_]; }
    const Entry& At(std::size_t i) const { return slots_[(head_ + i) % Capacity]; }
    // Moves the oldest picture's references into `out`.
    void PopInto(AVFrame* out);
    void DropFront();
    void Clear();

  private:
    std::array<Entry, Capacity> slots_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    bool valid_ = true;
};

} // namespace hikplay
