#include "decoder/PictureQueue.h"

namespace hikplay {

PictureQueue::PictureQueue() {
    for (Entry& e : slots_) {
        e.frame.reset(av_frame_alloc());
        valid_ = valid_ && e.frame != nullptr;
    }
}

bool PictureQueue::push(AVFrame* frame, int64_t pts90k, int64_t timelineUs) {
    if (!valid_)
        return false;
    const bool dropped = count_ == kCapacity;
    if (dropped)
        dropFront();
    Entry& e = slots_[(head_ + count_) % kCapacity];
    av_frame_unref(e.frame.get());
    av_frame_move_ref(e.frame.get(), frame);
    e.pts90k = pts90k;
    e.timelineUs = timelineUs;
    ++count_;
    return dropped;
}

void PictureQueue::popInto(AVFrame* out) {
    if (count_ == 0)
        return;
    av_frame_unref(out);
    av_frame_move_ref(out, slots_[head_].frame.get());
    head_ = (head_ + 1) % kCapacity;
    --count_;
}

void PictureQueue::dropFront() {
    if (count_ == 0)
        return;
    av_frame_unref(slots_[head_].frame.get());
    head_ = (head_ + 1) % kCapacity;
    --count_;
}

void PictureQueue::clear() {
    while (count_ > 0)
        dropFront();
    head_ = 0;
}

} // namespace hikplay
