#include "decoder/PresentClock.h"

#include <algorithm>

namespace hikplay {
namespace {

constexpr int64_t PtsWrap = int64_t{1} << 33;
// A forward step longer than this is a cut in the stream (a new source, a
// restarted encoder), not pictures that went missing.
constexpr int64_t MaxStep90k = 90000;
// How often the delay is set anew from what the stream needed. Long enough to
// take in several bursts, so that the delay does not shake up and down with
// each, and to hold the one straggler it may leave out; short enough to come
// down soon after the network got better.
constexpr int64_t SlideWindowUs = 1000000;
// A picture that comes this much before the moment the mapping gives it was
// not spread by jitter: the pictures before it were held up on the way (a
// stall, a slow or lossy spell) and the link has cleared. Waiting for its
// moment would show the table this much behind for as long as the mapping
// kept the delay, so the mapping starts over on it instead: it is shown at
// once, and the pictures still queued before it are all due already, of
// which the host shows the newest. Well above the spread of a sound stream
// (its pictures come in the receiver's chunks, a few frame periods apart at
// worst), and no more than a player may be shown behind after a stall.
constexpr int64_t CatchUpUs = 250000;
constexpr int64_t NoArrival = INT64_MIN;
// The encoder's clock and ours need not run at quite the same rate: crystals
// differ by up to a hundred parts in a million, and a least delay held for
// hours would then have the stream seem behind (or ahead) by the drift. The
// steady pace may rise by this share of the time since its least delay was
// seen, twice what two crystals drift apart; a slow spell of a minute moves
// it by 12 ms.
constexpr int64_t DriftShareInverse = 5000; // 200 parts in a million

int64_t TicksToUs(int64_t ticks90k) {
    return ticks90k * 100 / 9;
}

} // namespace

void PresentClock::Restart() {
    havePts_ = false;
    anchored_ = false;
    havePace_ = false;
}

int64_t PresentClock::SteadyDelayUs(int64_t atUs) const {
    return leastDelayUs_ + std::max<int64_t>(0, atUs - leastDelayAtUs_) / DriftShareInverse;
}

void PresentClock::FollowSteadyPace(int64_t arrivalUs) {
    if (!havePace_ || offsetUs_ < SteadyDelayUs(arrivalUs)) {
        havePace_ = true;
        leastDelayUs_ = offsetUs_;
        leastDelayAtUs_ = arrivalUs;
    }
}

int64_t PresentClock::BehindUs(int64_t timelineUs, int64_t atUs) const {
    if (!havePace_)
        return 0;
    return std::max<int64_t>(0, atUs - timelineUs - SteadyDelayUs(atUs));
}

void PresentClock::Anchor(int64_t delayUs, int64_t arrivalUs) {
    anchored_ = true;
    offsetUs_ = delayUs;
    windowStartUs_ = arrivalUs;
    windowWorstUs_ = NoArrival;
    windowSecondUs_ = NoArrival;
}

PresentClock::Placement PresentClock::Place(int64_t pts90k, int64_t arrivalUs) {
    const bool hasPts = pts90k >= 0;
    bool cut = true;
    int64_t step = lastStep90k_;
    if (hasPts && havePts_) {
        // The shortest way round the 2^33 circle: a wrap is a small step.
        int64_t d = ((pts90k - lastPts90k_) % PtsWrap + PtsWrap) % PtsWrap;
        if (d >= PtsWrap / 2)
            d -= PtsWrap;
        if (d > 0 && d <= MaxStep90k) {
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

    const int64_t timelineUs = TicksToUs(timeline90k);
    const int64_t delayUs = arrivalUs - timelineUs;
    if (cut || !anchored_ || delayUs < offsetUs_ - CatchUpUs) {
        // A restart of the mapping after a backlog is no cut: the timeline
        // still follows the pictures' own times, so the steady pace stays.
        if (cut)
            havePace_ = false;
        Anchor(delayUs, arrivalUs);
        return {timelineUs, true};
    }
    if (delayUs > windowWorstUs_) {
        windowSecondUs_ = windowWorstUs_;
        windowWorstUs_ = delayUs;
    } else if (delayUs > windowSecondUs_) {
        windowSecondUs_ = delayUs;
    }
    // A second picture later than the mapping allows within one window is no
    // straggler: the delay grows at once, so that the pictures after it keep
    // their spacing.
    offsetUs_ = std::max(offsetUs_, windowSecondUs_);
    if (arrivalUs - windowStartUs_ >= SlideWindowUs) {
        // What this window needed, less its one worst picture: down when the
        // pictures had time to spare, up if stragglers came one a window.
        // Only a whole window's delay is a pace: a single picture's, as an
        // anchor takes it, may have come early.
        if (windowSecondUs_ != NoArrival) {
            offsetUs_ = windowSecondUs_;
            FollowSteadyPace(arrivalUs);
        }
        // The picture that closed the window opens the next one too, so that a
        // lasting rise starting on it is followed from the next picture.
        windowStartUs_ = arrivalUs;
        windowWorstUs_ = delayUs;
        windowSecondUs_ = NoArrival;
    }
    return {timelineUs, false};
}

} // namespace hikplay
