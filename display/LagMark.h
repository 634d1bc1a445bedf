#pragma once
// Whether the panel marks its picture as behind the table: pictures that
// keep coming, only later and later, are as far from the live table as a
// frozen one. The mark comes once the pictures have been more than a second
// behind for a while (a single late picture is no lag), and goes only once a
// picture is live again, so that a lag that hovers near the second does not
// make it flicker.
//
// Not thread-safe: the window's thread alone.
#include <cstdint>

namespace display {

class LagMark {
  public:
    // A picture more than this behind is not live...
    static constexpr int64_t BehindUs = 1000000;
    // ...once the pictures have been so this long; and the mark goes with
    // the first picture within this of steady play.
    static constexpr int64_t HoldUs = 400000;
    static constexpr int64_t LiveUs = 300000;

    // A picture reached the screen at `nowUs` (steady clock), `behindUs`
    // behind the table. `markedAlready`: the panel had it marked for
    // another reason (a frozen picture); a picture that far behind keeps the
    // mark then, so that the panel does not show it unmarked meanwhile.
    void Picture(int64_t nowUs, int64_t behindUs, bool markedAlready);
    // When the pictures will have been behind long enough to be marked,
    // unless a picture less far behind comes first; -1 when nothing waits.
    int64_t DueAtUs() const;
    // The window looks at `nowUs`, at DueAtUs or later: the picture on
    // show is still the one behind (it only grows older), so it is marked.
    void Look(int64_t nowUs);
    bool Marked() const { return marked_; }
    // Nothing is on show any more.
    void Reset();

  private:
    bool marked_ = false;
    // When the run of pictures more than BehindUs behind began; -1 for none.
    int64_t behindSinceUs_ = -1;
};

} // namespace display
