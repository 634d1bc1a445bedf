// The presentation clock and the picture queue on their own: streams with
// made-up timestamps and arrival times.
#include "decoder/PictureQueue.h"
#include "decoder/PresentClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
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
        int64_t arrivesAfterUs; // the previous picture
    };
    const Case cases[] = {
        {"next picture", 1000000 + Frame90k, false, FrameUs},
        // The lost pictures' time passes before the next comes.
        {"a few pictures lost", 1000000 + 10 * Frame90k, false, 10 * FrameUs},
        {"same timestamp again", 1000000, true, FrameUs},
        {"backwards", 1000000 - Frame90k, true, FrameUs},
        {"forwards by a minute", 1000000 + 60 * 90000, true, FrameUs},
        {"missing", -1, true, FrameUs},
        {"backwards by nearly the wrap", (1000000 + Wrap / 2 + 10) % Wrap, true, FrameUs},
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
        const int64_t at = arrival + c.arrivesAfterUs;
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

// How pictures reach the clock when a link holds them up: picture i is
// encoded at i * 40 ms and arrives at arrivals[i] (never before the one
// ahead of it, as on one connection).
struct Pattern {
    const char* name;
    std::vector<int64_t> arrivals;
    // When the link is sound again (the held bytes are all there): from
    // then on the age must be back.
    int64_t recoveredUs;
    // Whether the pictures' spacing is the stream's own all through (no
    // holds): then at most `late` pictures, once settled, miss their moment
    // (a jittery link's one straggler a window, shown as it comes), and
    // each of those puts two spacings out.
    bool steady;
    int late;
};

constexpr int PatternPictures = 500; // 20 s
constexpr int64_t TransitUs = 10000;

// The receiver's chunks: pictures come together whenever a 1440-byte
// chunk completes, every `chunkUs`, and some wait up to `spreadUs` more on a
// shaky link.
std::vector<int64_t> Chunked(int64_t chunkUs, int64_t spreadUs, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int64_t> spread(0, spreadUs);
    std::vector<int64_t> out;
    for (int i = 0; i < PatternPictures; ++i) {
        const int64_t encodedUs = i * FrameUs;
        int64_t at = (encodedUs / chunkUs + 1) * chunkUs + TransitUs + spread(random);
        out.push_back(out.empty() ? at : std::max(at, out.back()));
    }
    return out;
}

// The link carries nothing from `fromUs` for `heldUs`, then everything it
// held at once; the decoder takes 2 ms a picture for the backlog.
std::vector<int64_t> Held(int64_t fromUs, int64_t heldUs) {
    std::vector<int64_t> out = Chunked(60000, 0, 1);
    const int64_t releaseUs = fromUs + heldUs;
    int64_t previous = 0;
    for (int64_t& at : out) {
        if (at >= fromUs && at < releaseUs)
            at = releaseUs;
        at = std::max(at, previous + (at == releaseUs || at <= previous ? 2000 : 0));
        previous = at;
    }
    return out;
}

// The link carries `fraction` of the stream's rate from `fromUs` for
// `spellUs`, then the rest of what it held at once.
std::vector<int64_t> Slow(int64_t fromUs, int64_t spellUs, double fraction) {
    std::vector<int64_t> out = Chunked(60000, 0, 2);
    const int64_t endUs = fromUs + spellUs;
    int64_t previous = 0;
    for (int i = 0; i < PatternPictures; ++i) {
        int64_t at = out[static_cast<std::size_t>(i)];
        if (at >= fromUs) {
            // The link has carried (at - fromUs) * fraction of stream time
            // by `at`: picture i gets through once that reaches it.
            const int64_t through =
                fromUs + static_cast<int64_t>((i * FrameUs + TransitUs - fromUs) / fraction);
            at = std::max(at, std::min(through, endUs));
        }
        at = std::max(at, previous + 1000);
        out[static_cast<std::size_t>(i)] = at;
        previous = at;
    }
    return out;
}

// From `fromUs` for `spellUs`, a share of the pictures lose a packet, which
// the link sends again after a time-out that doubles when it is lost again;
// the pictures behind it wait for it, as on one connection.
std::vector<int64_t> Lossy(int64_t fromUs, int64_t spellUs, int lossPercent, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> percent(0, 99);
    std::vector<int64_t> out = Chunked(60000, 0, 3);
    int64_t previous = 0;
    for (int64_t& at : out) {
        if (at >= fromUs && at < fromUs + spellUs) {
            int64_t timeoutUs = 200000;
            while (percent(random) < lossPercent && timeoutUs <= 1600000) {
                at += timeoutUs;
                timeoutUs *= 2;
            }
        }
        at = std::max(at, previous);
        previous = at;
    }
    return out;
}

// Age of the picture on screen at `t`: the newest picture shown by then,
// each shown at its moment or, if it came later, as it came.
int64_t ShownAge(const std::vector<int64_t>& shownAt, int64_t t) {
    for (int i = static_cast<int>(shownAt.size()) - 1; i >= 0; --i)
        if (shownAt[static_cast<std::size_t>(i)] <= t)
            return t - i * FrameUs;
    return -1;
}

// The least age the bytes allow at `t`: the newest picture here by then.
int64_t ArrivedAge(const std::vector<int64_t>& arrivals, int64_t t) {
    return ShownAge(arrivals, t);
}

TEST(PresentClock, AfterAHoldTheNewestPictureIsShownAndSteadyStreamsKeepTheirSpacing) {
    const Pattern patterns[] = {
        {"steady, a chunk a picture", Chunked(40000, 0, 4), 0, true, 0},
        {"steady, two pictures a chunk", Chunked(80000, 0, 5), 0, true, 0},
        {"jitter of up to 60 ms", Chunked(60000, 60000, 6), 0, true, PatternPictures / 25},
        {"jitter of up to 150 ms", Chunked(40000, 150000, 7), 0, true, PatternPictures / 25},
        {"held 3 s, then all at once", Held(4000000, 3000000), 7000000, false, 0},
        {"held 0.5 s", Held(4000000, 500000), 4500000, false, 0},
        {"held 10 s", Held(4000000, 10000000), 14000000, false, 0},
        {"15 % of the rate for 8 s", Slow(4000000, 8000000, 0.15), 12000000, false, 0},
        {"half the rate for 3 s", Slow(4000000, 3000000, 0.5), 7000000, false, 0},
        {"5 % loss for 6 s", Lossy(4000000, 6000000, 5, 8), 10000000, false, 0},
        {"20 % loss for 6 s", Lossy(4000000, 6000000, 20, 9), 10000000, false, 0},
    };
    // Steady play's age: ahead of every hold, the same for all patterns.
    int64_t steadyAge = 0;
    {
        PresentClock clock;
        std::vector<int64_t> shownAt;
        const std::vector<int64_t> arrivals = Chunked(60000, 0, 1);
        for (int i = 0; i < PatternPictures; ++i) {
            const int64_t arrival = arrivals[static_cast<std::size_t>(i)];
            shownAt.push_back(std::max(arrival, clock.DueUs(clock.Place(i * Frame90k, arrival).timelineUs)));
        }
        for (int64_t t = 2000000; t < 18000000; t += 5000)
            steadyAge = std::max(steadyAge, ShownAge(shownAt, t));
    }
    ASSERT_GT(steadyAge, 0);
    for (const Pattern& p : patterns) {
        SCOPED_TRACE(p.name);
        PresentClock clock;
        std::vector<int64_t> shownAt;
        int late = 0, unevenlySpaced = 0;
        for (int i = 0; i < PatternPictures; ++i) {
            const int64_t arrival = p.arrivals[static_cast<std::size_t>(i)];
            const int64_t due = clock.DueUs(clock.Place(i * Frame90k, arrival).timelineUs);
            if (i >= 50 && p.steady) {
                late += due < arrival ? 1 : 0;
                unevenlySpaced += due - (shownAt.back()) != FrameUs ? 1 : 0;
            }
            shownAt.push_back(std::max(arrival, due));
        }
        if (p.steady) {
            // Once settled, ordinary jitter costs no picture its moment but
            // a jittery link's stragglers.
            EXPECT_LE(late, p.late);
            EXPECT_LE(unevenlySpaced, 2 * p.late);
        }
        int64_t worstExtra = 0, worstAfter = 0;
        for (int64_t t = 2000000; t < PatternPictures * FrameUs; t += 5000) {
            // Never a backlog on our side: what is shown is at most a little
            // older than the newest picture the link has brought.
            worstExtra = std::max(worstExtra, ShownAge(shownAt, t) - ArrivedAge(p.arrivals, t));
            // Within a second of the link's recovery, back at steady play's age.
            if (!p.steady && t >= p.recoveredUs + 1000000)
                worstAfter = std::max(worstAfter, ShownAge(shownAt, t));
        }
        EXPECT_LE(worstExtra, 300000);
        EXPECT_LE(worstAfter, steadyAge + 300000) << "steady play's age " << steadyAge;
        std::printf("%-30s late %3d, worst over what the link brought %4lld ms, worst a second after "
                    "recovery %4lld ms (steady %lld ms)\n",
                    p.name, late, static_cast<long long>(worstExtra / 1000),
                    static_cast<long long>(worstAfter / 1000), static_cast<long long>(steadyAge / 1000));
    }
}

// How far behind the table each picture is when shown, against the truth
// the pictures' encode times give: picture i is encoded at i * 40 ms, so its
// age on screen is its moment there less that; the truth is how much older
// than in the steady play before the spell it is.
struct LagRow {
    const char* name;
    std::vector<int64_t> arrivals;
    // The stream starts over before this picture (-1: never): a new session
    // whose pictures come `furtherUs` later and whose timestamps begin anew,
    // by Restart (a new session, a new channel) or by a cut in the stream's
    // own timestamps.
    int newStreamAt = -1;
    bool restart = false;
    int64_t furtherUs = 0;
    // The estimate's worst distance from the truth; and the most it may
    // (at most) and must (at least) say the picture is behind.
    int64_t worstErrorUs;
    int64_t mostBehindAtMostUs;
    int64_t mostBehindAtLeastUs;
    // From this arrival on (0: never) the link is sound again and a second
    // has passed: every picture is live.
    int64_t liveFromUs = 0;
};

// An encoder whose clock runs slow against ours: `ppm` parts in a million,
// over `pictures` steady pictures.
std::vector<int64_t> Drifting(int pictures, int64_t ppm) {
    std::vector<int64_t> out;
    for (int i = 0; i < pictures; ++i)
        out.push_back((i + 1) * FrameUs + TransitUs + i * FrameUs * ppm / 1000000);
    return out;
}

TEST(PresentClock, KnowsHowFarBehindTheTableEachPictureIsShown) {
    const LagRow rows[] = {
        {.name = "steady",
         .arrivals = Chunked(60000, 0, 11),
         .worstErrorUs = 60000,
         .mostBehindAtMostUs = 60000,
         .mostBehindAtLeastUs = 0},
        // Jitter and the pacing's own delay are steady play.
        {.name = "jitter of up to 150 ms",
         .arrivals = Chunked(40000, 150000, 12),
         .worstErrorUs = 150000,
         .mostBehindAtMostUs = 250000,
         .mostBehindAtLeastUs = 0},
        {.name = "5 % loss for 6 s",
         .arrivals = Lossy(4000000, 6000000, 5, 13),
         .worstErrorUs = 100000,
         .mostBehindAtMostUs = 1000000,
         .mostBehindAtLeastUs = 0,
         .liveFromUs = 11000000},
        // Pictures keep coming, later and later, and then the rest at once.
        {.name = "a slow spell and its recovery",
         .arrivals = Slow(4000000, 8000000, 0.15),
         .worstErrorUs = 60000,
         .mostBehindAtMostUs = 8000000,
         .mostBehindAtLeastUs = 5000000,
         .liveFromUs = 13000000},
        {.name = "half the rate for 3 s",
         .arrivals = Slow(4000000, 3000000, 0.5),
         .worstErrorUs = 60000,
         .mostBehindAtMostUs = 2000000,
         .mostBehindAtLeastUs = 1200000,
         .liveFromUs = 8000000},
        // The backlog after a hold starts the mapping over on pictures that
        // are still late, again and again while it is decoded: the estimate
        // keeps the steady pace through them.
        {.name = "a 3 s hold and its backlog",
         .arrivals = Held(4000000, 3000000),
         .worstErrorUs = 60000,
         .mostBehindAtMostUs = 3100000,
         .mostBehindAtLeastUs = 2900000,
         .liveFromUs = 8000000},
        // Clocks drift apart: no stream seems behind for that.
        {.name = "an encoder's clock 100 ppm slow for an hour",
         .arrivals = Drifting(90000, 100),
         .worstErrorUs = -1,
         .mostBehindAtMostUs = 60000,
         .mostBehindAtLeastUs = 0},
        // A new session, and a stream whose timestamps start over, bring
        // their own pace: the old one would have them 2 s behind for good.
        {.name = "a new session 2 s further away",
         .arrivals = Chunked(60000, 0, 14),
         .newStreamAt = 250,
         .restart = true,
         .furtherUs = 2000000,
         .worstErrorUs = -1,
         .mostBehindAtMostUs = 60000,
         .mostBehindAtLeastUs = 0},
        {.name = "new timestamps 2 s further away",
         .arrivals = Chunked(60000, 0, 15),
         .newStreamAt = 250,
         .furtherUs = 2000000,
         .worstErrorUs = -1,
         .mostBehindAtMostUs = 60000,
         .mostBehindAtLeastUs = 0},
    };
    for (const LagRow& row : rows) {
        SCOPED_TRACE(row.name);
        PresentClock clock;
        std::vector<int64_t> shownAt, behind;
        for (int i = 0; i < static_cast<int>(row.arrivals.size()); ++i) {
            const bool renewed = row.newStreamAt >= 0 && i >= row.newStreamAt;
            if (renewed && i == row.newStreamAt && row.restart)
                clock.Restart();
            const int64_t arrival = row.arrivals[static_cast<std::size_t>(i)] + (renewed ? row.furtherUs : 0);
            const int64_t pts = (renewed ? 5000000 : 0) + i * Frame90k;
            const auto p = clock.Place(pts, arrival);
            const int64_t at = std::max(arrival, clock.DueUs(p.timelineUs));
            shownAt.push_back(at);
            behind.push_back(clock.BehindUs(p.timelineUs, at));
        }
        std::vector<int64_t> steadyAges;
        for (int i = 50; i < 100; ++i)
            steadyAges.push_back(shownAt[static_cast<std::size_t>(i)] - i * FrameUs);
        std::nth_element(steadyAges.begin(), steadyAges.begin() + 25, steadyAges.end());
        const int64_t steadyAge = steadyAges[25];
        int64_t worstError = 0, mostBehind = 0, worstWhenLive = 0;
        for (std::size_t i = 50; i < shownAt.size(); ++i) {
            const int64_t truth = shownAt[i] - static_cast<int64_t>(i) * FrameUs - steadyAge;
            worstError = std::max(worstError, std::abs(behind[i] - std::max<int64_t>(0, truth)));
            mostBehind = std::max(mostBehind, behind[i]);
            if (row.liveFromUs > 0 && row.arrivals[i] >= row.liveFromUs)
                worstWhenLive = std::max(worstWhenLive, behind[i]);
        }
        if (row.worstErrorUs >= 0) {
            EXPECT_LE(worstError, row.worstErrorUs);
        }
        EXPECT_LE(mostBehind, row.mostBehindAtMostUs);
        EXPECT_GE(mostBehind, row.mostBehindAtLeastUs);
        // Within what the panel takes for live again.
        EXPECT_LE(worstWhenLive, 300000) << "once the link is sound again";
        std::printf("%-45s most behind %5lld ms, worst off the truth %4lld ms\n", row.name,
                    static_cast<long long>(mostBehind / 1000), static_cast<long long>(worstError / 1000));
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
