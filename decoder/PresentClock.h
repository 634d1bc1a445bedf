#pragma once
// Maps picture timestamps (90 kHz, wrapping at 2^33) to the moments they are
// shown, like a live player's jitter buffer. Pictures reach the library in
// bursts (the receiver hands the stream over in chunks that each hold one or
// two pictures), so showing each picture as it arrives is jerky; showing it at
// its timestamp plus a delay just long enough for all but the rare latest
// picture spaces them as they were recorded. The delay follows a lasting
// rise at once; it comes down at once when a picture arrives far ahead of
// its moment (the end of a backlog after a stall), and otherwise a window
// later.
//
// It also knows how far behind the table a picture is: the least delay a
// window of pictures needed since the stream began is its steady pace, and a
// picture shown later than that pace is that much behind. The least delay outlasts
// the mapping's own restarts on a backlog, which anchor it on pictures that
// may still be late; only a cut in the timestamps (or Restart) forgets it,
// since the timeline then no longer follows the pictures' own times.
//
// Not thread-safe: the renderer calls it under its own lock.
#include <cstdint>

namespace hikplay {

class PresentClock {
  public:
    // A picture's place on the clock's own continuous timeline (microseconds).
    struct Placement {
        int64_t timelineUs;
        bool reanchored; // the mapping started over on this picture
    };

    // Forgets the mapping: the next picture is shown at once and anchors it.
    void Restart();
    // Places a picture that arrived at `arrivalUs` (a steady clock). A missing
    // timestamp (negative), a step backwards, a jump, or a picture that
    // arrives far ahead of its moment re-anchors the mapping so that the
    // picture is due at once.
    Placement Place(int64_t pts90k, int64_t arrivalUs);
    // When the picture at `timelineUs` is due, on the arrival clock.
    int64_t DueUs(int64_t timelineUs) const { return timelineUs + offsetUs_; }
    // The delay added to the picture timeline: arrival clock minus timeline.
    int64_t OffsetUs() const { return offsetUs_; }
    // How much later than the stream's steady pace the picture at
    // `timelineUs` is when shown at `atUs` (0 when not later, or before any
    // picture): how far the picture is behind the table, beyond the delay
    // of steady play.
    int64_t BehindUs(int64_t timelineUs, int64_t atUs) const;

  private:
    void Anchor(int64_t delayUs, int64_t arrivalUs);
    // Takes the delay a window of pictures needed into the steady pace.
    void FollowSteadyPace(int64_t arrivalUs);
    // The steady pace's delay at `atUs`: the least delay held, plus what the
    // two clocks may have drifted apart since.
    int64_t SteadyDelayUs(int64_t atUs) const;

    bool started_ = false;
    bool havePts_ = false;
    int64_t lastPts90k_ = 0;
    int64_t lastTimeline90k_ = 0;
    int64_t lastStep90k_ = 3600; // 25 pictures a second until the stream shows its own
    bool anchored_ = false;
    int64_t offsetUs_ = 0;
    // The two latest arrivals (largest delays) of the current window. The
    // mapping follows the second: one picture a window may come late and is
    // shown as it comes, so that a rare straggler does not add its lateness to
    // every picture after it.
    int64_t windowStartUs_ = 0;
    int64_t windowWorstUs_ = 0;
    int64_t windowSecondUs_ = 0;
    // The least delay a window needed since the last cut, and when.
    bool havePace_ = false;
    int64_t leastDelayUs_ = 0;
    int64_t leastDelayAtUs_ = 0;
};

} // namespace hikplay
