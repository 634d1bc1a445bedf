// When the panel marks its pictures as behind the table: steps of pictures
// (each with how far behind it is) and the window's looks, and whether the
// mark is on after each.
#include "display/LagMark.h"

#include <gtest/gtest.h>

#include <vector>

using display::LagMark;

namespace {

struct Step {
    enum Kind { Picture, FrozenPicture, Look, Reset } kind;
    int64_t atMs;
    int64_t behindMs;
    bool marked;
};

struct Row {
    const char* name;
    std::vector<Step> steps;
    // When the window is to look, after the last step (-1: no look waits).
    int64_t dueAtMsAfter;
};

std::vector<Step> Pictures(int64_t fromMs, int64_t toMs, int64_t everyMs, int64_t behindMs, bool marked) {
    std::vector<Step> out;
    for (int64_t t = fromMs; t < toMs; t += everyMs)
        out.push_back({Step::Picture, t, behindMs, marked});
    return out;
}

template <typename... Parts> std::vector<Step> Join(Parts... parts) {
    std::vector<Step> out;
    (out.insert(out.end(), parts.begin(), parts.end()), ...);
    return out;
}

TEST(LagMark, MarksPicturesLongBehindAndLetsGoOnlyOnceLive) {
    const Row rows[] = {
        {"steady play", Pictures(0, 10000, 40, 40, false), -1},
        {"a single picture far behind, then live ones",
         Join(Pictures(0, 400, 40, 20, false), std::vector<Step>{{Step::Picture, 400, 1500, false}},
              Pictures(440, 2000, 40, 20, false)),
         -1},
        {"just a second behind is still not behind", Pictures(0, 3000, 40, 1000, false), -1},
        // Marked once the pictures have been behind for the hold, and not a
        // picture before.
        {"pictures further and further behind",
         Join(Pictures(0, 1000, 250, 800, false), std::vector<Step>{{Step::Picture, 1000, 1050, false},
                                                                    {Step::Picture, 1250, 1300, false},
                                                                    {Step::Picture, 1399, 1450, false},
                                                                    {Step::Picture, 1400, 1460, true},
                                                                    {Step::Picture, 1650, 1700, true}}),
         -1},
        // The picture on show only grows older: the look at the hold's end
        // marks it without another picture.
        {"no picture at the hold's end",
         {{Step::Picture, 0, 1200, false}, {Step::Look, 399, 0, false}, {Step::Look, 400, 0, true}},
         -1},
        {"a live picture within the hold starts it over",
         {{Step::Picture, 0, 1200, false},
          {Step::Picture, 300, 900, false},
          {Step::Picture, 350, 1200, false},
          {Step::Look, 400, 0, false},
          {Step::Picture, 700, 1300, false},
          {Step::Look, 750, 0, true}},
         -1},
        // No flicker at the edge: the mark stays while the pictures hover
        // near a second behind, and goes with the first live one.
        {"hovering at the edge, then live",
         Join(Pictures(0, 400, 100, 1200, false), std::vector<Step>{{Step::Picture, 400, 1200, true},
                                                                    {Step::Picture, 500, 950, true},
                                                                    {Step::Picture, 600, 1050, true},
                                                                    {Step::Picture, 700, 400, true},
                                                                    {Step::Picture, 800, 301, true},
                                                                    {Step::Picture, 900, 300, false},
                                                                    {Step::Picture, 1000, 900, false},
                                                                    {Step::Picture, 1100, 1050, false}}),
         1500},
        // A frozen picture is marked already: a picture that ends the freeze
        // far behind keeps the panel marked, one not so far behind does not.
        {"a freeze ended by a picture far behind",
         {{Step::FrozenPicture, 0, 3000, true},
          {Step::Picture, 2, 2960, true},
          {Step::Picture, 150, 20, false}},
         -1},
        {"a freeze ended by a picture half a second behind",
         {{Step::FrozenPicture, 0, 500, false}, {Step::Picture, 40, 20, false}},
         -1},
        {"a stop forgets the mark and the hold",
         {{Step::Picture, 0, 1200, false},
          {Step::Look, 400, 0, true},
          {Step::Reset, 500, 0, false},
          {Step::Picture, 600, 1200, false},
          {Step::Reset, 700, 0, false},
          {Step::Look, 1000, 0, false}},
         -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LagMark mark;
        for (const Step& step : row.steps) {
            const int64_t atUs = step.atMs * 1000;
            switch (step.kind) {
            case Step::Picture:
            case Step::FrozenPicture:
                mark.Picture(atUs, step.behindMs * 1000, step.kind == Step::FrozenPicture);
                break;
            case Step::Look:
                mark.Look(atUs);
                break;
            case Step::Reset:
                mark.Reset();
                break;
            }
            EXPECT_EQ(mark.Marked(), step.marked) << "at " << step.atMs << " ms";
        }
        EXPECT_EQ(mark.DueAtUs(), row.dueAtMsAfter < 0 ? -1 : row.dueAtMsAfter * 1000);
    }
}

} // namespace
