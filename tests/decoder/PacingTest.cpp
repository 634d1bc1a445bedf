// The presentation clock and the picture queue on their own: streams with
// made-up timestamps and arrival times.
#include "decoder/PictureQueue.h"
#include "decoder/PresentClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <vector>

using hikplay::PictureQueue;
using hikplay::PresentClock;

namespace {

constexpr int64_t Frame90k = 3600;
constexpr int64_t FrameUs = 40000;
constexpr int64_t Wrap = int64_t{1} << 33;

struct Shown {
    int64_t arrivalUs;
    int64_t dueUs;
    int64_t timelineUs;
    bool reanchored;
};

// Places `count` pictures of a 25-per-second stream whose pictures arrive
// together in groups whenever a 1440-byte chunk is complete: picture i is
// encoded at i * 40 ms and arrives with the first chunk that ends after it.
std::vector<Shown> PlaceBursty(PresentClock& clock, int count, int64_t firstPts90k, int64_t chunkUs,
                               int64_t transitUs) {
    std::vector<Shown> out;
    for (int i = 0; i < count; ++i) {
        const int64_t encodedUs = i * FrameUs;
        const int64_t arrivalUs = (encodedUs / chunkUs + 1) * chunkUs + transitUs;
        const int64_t pts = (firstPts90k + i * Frame90k) % Wrap;
        const auto p = clock.Place(pts, arrivalUs);
        out.push_back({arrivalUs, clock.DueUs(p.timelineUs), p.timelineUs, p.reanchored});
    }
    return out;
}

TEST(PresentClock, BurstyArrivalsAreShownAtTheirOwnSpacing) {
    struct Case {
        const char* name;
        int64_t firstPts90k;
        int64_t chunkUs;
    };
    const Case cases[] = {
        {"one and a half pictures a chunk", 123456, 60000},
        {"two pictures a chunk", 0, 80000},
        {"a chunk a picture", 900000, 40000},
        {"across the 2^33 wrap", Wrap - 50 * Frame90k, 65000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PresentClock clock;
        const auto shown = PlaceBursty(clock, 250, c.firstPts90k, c.chunkUs, 5000);
        EXPECT_TRUE(shown.front().reanchored);
        int64_t extraSum = 0;
        int counted = 0;
        for (std::size_t i = 1; i < shown.size(); ++i) {
            EXPECT_FALSE(shown[i].reanchored) << i;
            EXPECT_EQ(shown[i].timelineUs - shown[i - 1].timelineUs, FrameUs) << i;
            // Never due before it is here: the due time is the arrival at worst.
            EXPECT_GE(shown[i].dueUs, shown[i].arrivalUs) << i;
            if (i >= 50) {
                // Once the delay has settled, every picture keeps the spacing
                // it was recorded with...
                EXPECT_EQ(shown[i].dueUs - shown[i - 1].dueUs, FrameUs) << i;
                extraSum += shown[i].dueUs - shown[i].arrivalUs;
                ++counted;
            }
        }
        // ...for at most a chunk's wait, a frame period on average.
        const int64_t meanExtra = extraSum / counted;
        EXPECT_LE(meanExtra, FrameUs) << meanExtra;
        const auto worst = std::max_element(shown.begin() + 50, shown.end(), [](auto& a, auto& b) {
            return a.dueUs - a.arrivalUs < b.dueUs - b.arrivalUs;
        });
        EXPECT_LE(worst->dueUs - worst->arrivalUs, c.chunkUs);
    }
}

TEST(PresentClock, CutsInTheTimestampsStartTheMappingOver) {
    struct Case {
        const char* name;
        int64_t nextPts90k; // after a picture at 1,000,000
        bool reanchors;
    };
    const Case cases[] = {
        {"next picture", 1000000 + Frame90k, false},
        {"a few pictures lost", 1000000 + 10 * Frame90k, false},
        {"same timestamp again", 1000000, true},
        {"backwards", 1000000 - Frame90k, true},
        {"forwards by a minute", 1000000 + 60 * 90000, true},
        {"missing", -1, true},
        {"backwards by nearly the wrap", (1000000 + Wrap / 2 + 10) % Wrap, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PresentClock clock;
        // Settle with a delay well above what the new picture brings.
        int64_t arrival = 0;
        int64_t lastTimeline = 0;
        for (int i = 0; i < 30; ++i) {
            arrival = 500000 + i * FrameUs + (i % 2 == 0 ? 30000 : 0);
            lastTimeline = clock.Place(1000000 - (29 - i) * Frame90k, arrival).timelineUs;
        }
        const int64_t at = arrival + FrameUs;
        const auto p = clock.Place(c.nextPts90k, at);
        EXPECT_EQ(p.reanchored, c.reanchors);
        EXPECT_GT(p.timelineUs, lastTimeline);
        if (c.reanchors) {
            EXPECT_EQ(clock.DueUs(p.timelineUs), at); // shown at once
        }
        // A picture with a timestamp after a cut lines up on the new mapping.
        const int64_t after = c.nextPts90k < 0 ? 2000000 : (c.nextPts90k + Frame90k) % Wrap;
        const auto q = clock.Place(after, at + FrameUs);
        EXPECT_GT(q.timelineUs, p.timelineUs);
        EXPECT_EQ(q.reanchored, c.nextPts90k < 0); // after a missing one there is nothing to follow
        EXPECT_GE(clock.DueUs(q.timelineUs), at + FrameUs);
    }
}

TEST(PresentClock, RestartAnchorsOnTheNextPicture) {
    PresentClock clock;
    PlaceBursty(clock, 40, 0, 60000, 0);
    clock.Restart();
    const auto p = clock.Place(40 * Frame90k, 10000000);
    EXPECT_TRUE(p.reanchored);
    EXPECT_EQ(clock.DueUs(p.timelineUs), 10000000);
}

TEST(PresentClock, StragglersAreShownAsTheyComeAndLastingDelaysAreFollowed) {
    struct Case {
        const char* name;
        std::function<int64_t(int)> heldUs; // how much later than usual picture i arrives
        std::set<int> shownLate;            // due before they arrived: shown as they come
        int64_t finalOffsetUs;
    };
    const Case cases[] = {
        {"one straggler", [](int i) { return i == 40 ? 300000 : 0; }, {40}, 10000},
        {"a straggler every 1.6 s",
         [](int i) { return i % 40 == 20 ? 100000 : 0; },
         {20, 60, 100, 140, 180, 220, 260},
         10000},
        {"two late in a row", [](int i) { return i == 40 || i == 41 ? 200000 : 0; }, {40}, 10000},
        {"a lasting rise", [](int i) { return i >= 100 ? 300000 : 0; }, {100}, 310000},
        {"a rise that passes", [](int i) { return i >= 100 && i < 150 ? 300000 : 0; }, {100}, 10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PresentClock clock;
        std::set<int> late;
        for (int i = 0; i < 300; ++i) {
            // Steady arrivals 10 ms after encoding, but for the held ones.
            const int64_t arrival = i * FrameUs + 10000 + c.heldUs(i);
            const int64_t due = clock.DueUs(clock.Place(i * Frame90k, arrival).timelineUs);
            if (due < arrival)
                late.insert(i);
        }
        EXPECT_EQ(late, c.shownLate);
        // A few seconds on, the delay is what the stream needs now.
        EXPECT_EQ(clock.OffsetUs(), c.finalOffsetUs);
    }
}

// A picture whose only distinguishing mark is its first byte.
ffmpeg::FramePtr Picture(uint8_t mark) {
    ffmpeg::FramePtr f(av_frame_alloc());
    f->format = AV_PIX_FMT_GRAY8;
    f->width = 16;
    f->height = 16;
    if (av_frame_get_buffer(f.get(), 0) < 0)
        return nullptr;
    f->data[0][0] = mark;
    return f;
}

TEST(PictureQueue, KeepsOrderAndGivesUpTheOldestWhenFull) {
    PictureQueue queue;
    ASSERT_TRUE(queue.Valid());
    const int pushed = static_cast<int>(PictureQueue::Capacity) + 3;
    for (int i = 0; i < pushed; ++i) {
        auto f = Picture(static_cast<uint8_t>(i));
        ASSERT_TRUE(f);
        const bool dropped = queue.Push(f.get(), i * Frame90k, i * FrameUs);
        EXPECT_EQ(dropped, i >= static_cast<int>(PictureQueue::Capacity)) << i;
        EXPECT_EQ(f->data[0], nullptr); // references taken
    }
    EXPECT_EQ(queue.Size(), PictureQueue::Capacity);
    ffmpeg::FramePtr out(av_frame_alloc());
    for (int i = 3; i < pushed; ++i) {
        ASSERT_FALSE(queue.Empty());
        EXPECT_EQ(queue.Front().pts90k, i * Frame90k);
        EXPECT_EQ(queue.Front().timelineUs, i * FrameUs);
        queue.PopInto(out.get());
        ASSERT_NE(out->data[0], nullptr);
        EXPECT_EQ(out->data[0][0], static_cast<uint8_t>(i));
    }
    EXPECT_TRUE(queue.Empty());
    // Wraps round its slots; clear releases what is held (checked by the
    // address sanitizer's leak check).
    for (int i = 0; i < 5; ++i) {
        auto f = Picture(static_cast<uint8_t>(100 + i));
        queue.Push(f.get(), i, i);
    }
    queue.DropFront();
    EXPECT_EQ(queue.Front().pts90k, 1);
    EXPECT_EQ(queue.At(3).pts90k, 4);
    queue.Clear();
    EXPECT_TRUE(queue.Empty());
}

} // namespace
