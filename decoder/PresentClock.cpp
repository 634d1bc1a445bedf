#include "decoder/PresentClock.h"

#include <algorithm>

namespace hikplay {
namespace {

constexpr int64_t kPtsWrap = int64_t{1} << 33;
// A forward step longer than this is a cut in the stream (a new source, a
// restarted encoder), not pictures that went missing.
constexpr int64_t kMaxStep90k = 90000;
// How often the delay may come down. Long enough to take in several bursts
// (a picture late now and then would otherwise shake the delay up and down),
// short enough that one late picture costs little.
constexpr int64_t kSlideWindowUs = 1000000;

int64_t ticksToUs(int64_t ticks90k) {
    return ticks90k * 100 / 9;
}

} // namespace

void PresentClock::restart() {
    havePts_ = false;
    anchored_ = false;
}

void PresentClock::anchor(int64_t delayUs, int64_t arrivalUs) {
    anchored_ = true;
    offsetUs_ = delayUs;
    windowStartUs_ = arrivalUs;
    windowMinSlackUs_ = INT64_MAX;
}

PresentClock::Placement PresentClock::place(int64_t pts90k, int64_t arrivalUs) {
    const bool hasPts = pts90k >= 0;
    bool cut = true;
    int64_t step = lastStep90k_;
    if (hasPts && havePts_) {
        // The shortest way round the 2^33 circle: a wrap is a small step.
        int64_t d = ((pts90k - lastPts90k_) % kPtsWrap + kPtsWrap) % kPtsWrap;
        if (d >= kPtsWrap / 2)
            d -= kPtsWrap;
        if (d > 0 && d <= kMaxStep90k) {
            cut = false;
            step = d;
            lastStep90k_ = d;
        }
    }
    // The timeline never runs backwards, whatever the stream does, so that
    // pictures still queued stay due before the ones placed after them.
    const int64_t timeline90k = started_ ? lastTimeline90k_ + step : 0;
    started_ = true;
    lastTimeline90k_ = timeline90k;
    havePts_ = hasPts;
    if (hasPts)
        lastPts90k_ = pts90k;

    const int64_t timelineUs = ticksToUs(timeline90k);
    const int64_t delayUs = arrivalUs - timelineUs;
    if (cut || !anchored_) {
        anchor(delayUs, arrivalUs);
        return {timelineUs, true};
    }
    // A picture later than the mapping allows is shown at once and the delay
    // grows to fit it, so that the pictures after it keep their spacing.
    offsetUs_ = std::max(offsetUs_, delayUs);
    windowMinSlackUs_ = std::min(windowMinSlackUs_, offsetUs_ - delayUs);
    if (arrivalUs - windowStartUs_ >= kSlideWindowUs) {
        // Every picture of the window had time to spare: the delay is longer
        // than the stream needs by that much.
        if (windowMinSlackUs_ != INT64_MAX && windowMinSlackUs_ > 0)
            offsetUs_ -= windowMinSlackUs_;
        windowStartUs_ = arrivalUs;
        windowMinSlackUs_ = INT64_MAX;
    }
    return {timelineUs, false};
}

} // namespace hikplay
