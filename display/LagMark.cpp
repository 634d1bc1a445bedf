/*
 * The first picture over BehindUs starts a timed run, Look sets the mark once that run is HoldUs
 * old, and a picture within LiveUs clears it.
 */
#include "display/LagMark.h"

namespace display {

void LagMark::Picture(int64_t nowUs, int64_t behindUs, bool markedAlready) {
    if (marked_) {
        if (behindUs <= LiveUs) {
            marked_ = false;
            behindSinceUs_ = -1;
        }
        return;
    }
    if (behindUs <= BehindUs) {
        behindSinceUs_ = -1;
        return;
    }
    if (behindSinceUs_ < 0)
        behindSinceUs_ = nowUs;
    // With markedAlready the time passed is the run's own deadline, so Look marks at once.
    Look(markedAlready ? behindSinceUs_ + HoldUs : nowUs);
}

int64_t LagMark::DueAtUs() const {
    return marked_ || behindSinceUs_ < 0 ? -1 : behindSinceUs_ + HoldUs;
}

void LagMark::Look(int64_t nowUs) {
    if (!marked_ && behindSinceUs_ >= 0 && nowUs >= behindSinceUs_ + HoldUs)
        marked_ = true;
}

void LagMark::Reset() {
    marked_ = false;
    behindSinceUs_ = -1;
}

} // namespace display
