// How old the picture on the panel is while the link to the video server
// stalls, slows down or shakes, through the real receiver and the real decoder
// library: a live encoder on loopback makes the channel's pictures at their
// pace, and the link between it and the client holds its bytes as a script
// says. Each picture carries the wall-clock moment it was made (its PTS, as
// the video server stamps it), and the test's host notes when it drew it, so
// each picture's age is measured as the player sees it.
#include "LoopbackServer.h"

#include "common/FfmpegHandles.h"
#include "contracts/HikPlayMpeg4.h"
#include "tests/decoder/SinkHost.h"
#include "tools/video-server/ChannelLook.h"
#include "tools/video-server/TsEncoder.h"
#include "video/VideoPipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <deque>
#include <mutex>
#include <random>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using videotest::LoopbackServer;
using videotest::Peer;

namespace {

constexpr int64_t FrameUs = 40000;
constexpr int64_t PtsWrap = int64_t{1} << 33;
// The link's clock ticks this often: the holds and rates below keep to it.
constexpr auto LinkTick = 5ms;

int64_t RealtimeUs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// What the link does over one stretch of the run: carries everything,
// nothing, or a share of the stream's rate, each picture held back by up to
// `jitterUs` more (in order, as on one connection).
struct Spell {
    int64_t fromUs; // since the stream's start
    int64_t untilUs;
    double share;     // of what is waiting, each tick: 1 all, 0 none
    int64_t jitterUs; // each picture waits up to this long before it may go
};

struct Case {
    const char* name;
    int64_t lengthUs;
    std::vector<Spell> spells;
    // When the link is sound again and has let go of what it held; 0 for a
    // run with no hold at all.
    int64_t recoveredUs;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

// The stream as the link lets it through: encodes the channel's pictures in
// real time (each stamped with the moment it was made) and sends what the
// spell of the moment allows.
class HeldLink {
  public:
    explicit HeldLink(const Case& c) : case_(c) {}

    void Serve(Peer& peer) {
        if (peer.Read(113).empty() || !peer.Send(videotest::Pattern(209, 1)))
            return;
        videoserver::StreamForm form;
        form.width = 320;
        form.height = 240;
        form.codec = videoserver::Codec::H264;
        form.bitRate = 400'000;
        form.maxBitRate = 800'000;
        form.bufferBits = 800'000;
        ffmpeg::FramePtr picture(av_frame_alloc());
        picture->format = AV_PIX_FMT_YUV420P;
        picture->width = form.width;
        picture->height = form.height;
        ASSERT_GE(av_frame_get_buffer(picture.get(), 0), 0);
        struct Waiting {
            int64_t readyUs; // since the start: when it may go
            std::vector<uint8_t> bytes;
            std::size_t sent = 0;
        };
        std::deque<Waiting> waiting;
        int64_t madeAtUs = 0;
        videoserver::TsEncoder encoder(form, [&](videoserver::ChunkPtr chunk) {
            waiting.push_back({madeAtUs, chunk->bytes});
        });
        std::mt19937 random(7);
        const auto start = std::chrono::steady_clock::now();
        int64_t frameIndex = 0;
        double allowance = 0;
        int64_t lastReadyUs = 0;
        for (;;) {
            const int64_t nowUs = std::chrono::duration_cast<std::chrono::microseconds>(
                                      std::chrono::steady_clock::now() - start)
                                      .count();
            if (nowUs >= case_.lengthUs)
                break;
            const Spell spell = SpellAt(nowUs);
            while (frameIndex * FrameUs <= nowUs) {
                ASSERT_GE(av_frame_make_writable(picture.get()), 0);
                const int64_t stamp = RealtimeUs();
                videoserver::PaintChannel(picture.get(), 1, stamp, frameIndex);
                std::uniform_int_distribution<int64_t> jitter(0, spell.jitterUs);
                madeAtUs = std::max(lastReadyUs, nowUs + jitter(random));
                lastReadyUs = madeAtUs;
                encoder.Encode(picture.get(), stamp, frameIndex == 0);
                ++frameIndex;
            }
            // What the link may carry this tick.
            std::size_t ready = 0;
            for (const Waiting& w : waiting)
                if (w.readyUs <= nowUs)
                    ready += w.bytes.size() - w.sent;
            allowance =
                spell.share >= 1 ? static_cast<double>(ready) : allowance + spell.share * BytesPerTick();
            std::size_t budget = static_cast<std::size_t>(std::min(allowance, static_cast<double>(ready)));
            allowance -= static_cast<double>(budget);
            if (spell.share <= 0)
                allowance = 0;
            while (budget > 0 && !waiting.empty() && waiting.front().readyUs <= nowUs) {
                Waiting& w = waiting.front();
                const std::size_t n = std::min(budget, w.bytes.size() - w.sent);
                if (!peer.Send(w.bytes.data() + w.sent, n))
                    return;
                w.sent += n;
                budget -= n;
                if (w.sent == w.bytes.size())
                    waiting.pop_front();
            }
            if (!peer.Sleep(std::chrono::duration_cast<std::chrono::milliseconds>(LinkTick)))
                return;
        }
        peer.WaitClosed(30s);
    }

  private:
    // The stream's rate in bytes a tick: what a share of it is measured by.
    static double BytesPerTick() { return 400'000 / 8.0 * std::chrono::duration<double>(LinkTick).count(); }
    Spell SpellAt(int64_t t) const {
        for (const Spell& s : case_.spells)
            if (t >= s.fromUs && t < s.untilUs)
                return s;
        return Spell{0, 0, 1, 0};
    }

    const Case& case_;
};

struct Drawn {
    int64_t atUs;  // CLOCK_REALTIME when drawn
    int64_t ageUs; // since the picture was made
    int64_t pts90k;
};

// A window as the decoder library sees one, with no display: one buffer, and
// a host thread that shows each picture when it is due and notes its age.
class AgeSink : public uMain::IVideoPanel {
  public:
    static constexpr unsigned long Handle = 0x5a6e;

    AgeSink() {
        const HikDisplaySink sink{this, &Begin, &End, nullptr, &Due};
        Hik_PlayM4_SetDisplaySink(Handle, &sink);
    }
    ~AgeSink() override { Hik_PlayM4_SetDisplaySink(Handle, nullptr); }

    unsigned long WindowId() override { return Handle; }
    void Show() override {}
    void Hide() override {}
    void Repaint() override {}

    std::vector<Drawn> Pictures() {
        std::lock_guard lock(mutex_);
        return drawn_;
    }

  private:
    static unsigned char* Begin(void* context, int* width, int* height, int* stride) {
        *width = 64;
        *height = 48;
        *stride = 64 * 4;
        return static_cast<AgeSink*>(context)->pixels_.data();
    }
    static void End(void*, int, int64_t) {}
    static void Due(void* context, int64_t delayUs) { static_cast<AgeSink*>(context)->host_.Due(delayUs); }

    int64_t ShowDue(int* drawn) {
        const int64_t next = Hik_PlayM4_ShowDue(Handle, drawn);
        HikPlayStatistics stats{};
        if (*drawn != 0 && Hik_PlayM4_GetStatistics(0, &stats) && stats.lastDrawnPts90k >= 0) {
            const int64_t drawn90k = stats.lastDrawnRealtimeUs * 9 / 100 % PtsWrap;
            const int64_t age90k = ((drawn90k - stats.lastDrawnPts90k) % PtsWrap + PtsWrap) % PtsWrap;
            std::lock_guard lock(mutex_);
            drawn_.push_back({stats.lastDrawnRealtimeUs, age90k * 100 / 9, stats.lastDrawnPts90k});
        }
        return next;
    }

    std::vector<unsigned char> pixels_ = std::vector<unsigned char>(64 * 48 * 4);
    std::mutex mutex_;
    std::vector<Drawn> drawn_; // guarded by mutex_
    testsupport::SinkHost host_{[this](int* drawn) { return ShowDue(drawn); }};
};

// The age of the picture on the panel at `t`: the newest drawn by then,
// grown by the time since.
int64_t AgeAt(const std::vector<Drawn>& drawn, int64_t t) {
    for (auto it = drawn.rbegin(); it != drawn.rend(); ++it)
        if (it->atUs <= t)
            return it->ageUs + (t - it->atUs);
    return -1;
}

int64_t Median(std::vector<int64_t> values) {
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// After the first second (the stream's start), up to the first spell.
constexpr int64_t SteadyFromUs = 1000000;

const Case Cases[] = {
    {"AStallOfThreeSeconds", 9000000, {{3000000, 6000000, 0, 0}}, 6000000},
    {"ASlowSpellOfFourSeconds", 10000000, {{3000000, 7000000, 0.15, 0}}, 7000000},
    {"OrdinaryJitter", 8000000, {{0, 8000000, 1, 30000}}, 0},
};

class LiveAge : public ::testing::TestWithParam<Case> {};

TEST_P(LiveAge, ThePictureShownIsBackAtLiveAgeWithinASecond) {
    const Case& c = GetParam();
    HeldLink link(c);
    LoopbackServer server([&](Peer& peer) { link.Serve(peer); });
    AgeSink panel;
    uMain::ReceiverConfig config;
    config.port = server.Port();
    uMain::VideoPipeline pipeline({"", "127.0.0.1"}, panel, Hik_PlayM4_GetFileHeadLength(), config);
    pipeline.StartReceiver();
    pipeline.PlayVideo(1);
    ASSERT_TRUE(server.WaitAccepted(1));
    const int64_t startUs = RealtimeUs();
    std::this_thread::sleep_for(std::chrono::microseconds(c.lengthUs));
    pipeline.StopVideo();
    pipeline.Shutdown();

    const std::vector<Drawn> drawn = panel.Pictures();
    ASSERT_GT(drawn.size(), 50u) << "pictures drawn";
    const int64_t firstSpellUs = c.spells.front().fromUs > 0 ? c.spells.front().fromUs : c.lengthUs;
    std::vector<int64_t> steadyAges;
    for (const Drawn& d : drawn)
        if (d.atUs >= startUs + SteadyFromUs && d.atUs < startUs + firstSpellUs)
            steadyAges.push_back(d.ageUs);
    const int64_t steady = Median(steadyAges);
    ASSERT_GT(steadyAges.size(), 25u);
    // Generous for a loaded machine, yet far below any backlog: the link
    // brings each picture within a few chunks' time of its making.
    EXPECT_LT(steady, 400000) << "steady play's age";

    if (c.recoveredUs > 0) {
        // From the link's recovery on: when the picture shown was last more
        // than 0.3 s older than in steady play, and how old it was at worst
        // from a second after the recovery on.
        const int64_t recovered = startUs + c.recoveredUs;
        const int64_t end = drawn.back().atUs;
        int64_t backAt = recovered, worstAfter = 0;
        for (int64_t t = recovered; t <= end; t += 10000) {
            const int64_t age = AgeAt(drawn, t);
            if (age > steady + 300000)
                backAt = t + 10000;
            if (t >= recovered + 1000000)
                worstAfter = std::max(worstAfter, age);
        }
        std::printf("%s: steady age %lld ms, back to live %lld ms after the link recovered, worst age a "
                    "second on %lld ms\n",
                    c.name, static_cast<long long>(steady / 1000),
                    static_cast<long long>((backAt - recovered) / 1000),
                    static_cast<long long>(worstAfter / 1000));
        EXPECT_LE(backAt - recovered, 1000000) << "live again only that long after the link recovered";
        EXPECT_LE(worstAfter, steady + 300000);
        ASSERT_LT(recovered + 1000000, end) << "pictures drawn after the recovery";
    } else {
        // Smooth: every picture made is drawn, in order, and almost none
        // more than a frame period older than the pictures around it (the
        // delay itself may move a little from one second to the next). A
        // loaded machine may hold the host back now and then.
        int skipped = 0, late = 0, counted = 0;
        for (std::size_t i = 1; i < drawn.size(); ++i) {
            if (drawn[i].atUs < startUs + SteadyFromUs)
                continue;
            const int64_t step = ((drawn[i].pts90k - drawn[i - 1].pts90k) % PtsWrap + PtsWrap) % PtsWrap;
            skipped += static_cast<int>(std::max<int64_t>(0, step / 3600 - 1));
            std::vector<int64_t> around;
            for (std::size_t k = i > 12 ? i - 12 : 0; k < std::min(drawn.size(), i + 13); ++k)
                around.push_back(drawn[k].ageUs);
            late += drawn[i].ageUs > Median(around) + FrameUs ? 1 : 0;
            ++counted;
        }
        std::printf("%s: steady age %lld ms, %d pictures skipped, %d late of %d\n", c.name,
                    static_cast<long long>(steady / 1000), skipped, late, counted);
        EXPECT_LE(skipped, 2);
        EXPECT_LE(late, counted / 20);
    }
}

INSTANTIATE_TEST_SUITE_P(Links, LiveAge, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
