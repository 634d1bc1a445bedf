// The decoder library showing the server's stream through a display sink
// of the test's own: the pictures, their size, their order and the sink's
// lifetime, with no display at all.
#include "LiveFeed.h"
#include "ServerProcess.h"
#include "SinkHost.h"
#include "Wait.h"

#include "contracts/HikPlayMpeg4.h"
#include "tools/video-server/ChannelLook.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

using namespace std::chrono_literals;
using testsupport::LiveFeed;
using testsupport::OpenStream;
using testsupport::ServerProcess;
using testsupport::WaitUntil;

namespace {

struct Colour {
    int r, g, b;
};

bool Near(Colour seen, videoserver::Rgb want, int tolerance = 30) {
    return std::abs(seen.r - want.r) <= tolerance && std::abs(seen.g - want.g) <= tolerance &&
           std::abs(seen.b - want.b) <= tolerance;
}

// A host's window as the library sees it: one buffer of the size the test
// sets, kept after each picture as a screen would keep it, and a thread that
// shows each picture when it is due.
class TestSink {
  public:
    explicit TestSink(unsigned long handle, int width, int height)
        : handle_(handle), host_([handle](int* drawn) { return Hik_PlayM4_ShowDue(handle, drawn); }) {
        SetSize(width, height);
        const HikDisplaySink sink{this, &Begin, &End, &Cleared, &Due};
        registered_ = Hik_PlayM4_SetDisplaySink(handle_, &sink) != 0;
    }
    ~TestSink() { Unregister(); }
    void Unregister() { Hik_PlayM4_SetDisplaySink(handle_, nullptr); }

    bool Registered() const { return registered_; }
    unsigned long Handle() const { return handle_; }
    void SetSize(int width, int height) {
        std::lock_guard lock(mutex_);
        width_ = width;
        height_ = height;
    }
    void RefuseBuffers(bool refuse) { refuse_ = refuse; }
    int Pictures() const { return pictures_; }
    int Clears() const { return clears_; }
    int Begins() const { return begins_; }
    int PictureWidth() const {
        std::lock_guard lock(mutex_);
        return shownWidth_;
    }
    // The mean colour of a rectangle of the newest picture.
    Colour MeanColour(int x, int y, int w, int h) const {
        std::lock_guard lock(mutex_);
        if (x + w > shownWidth_ || y + h > shownHeight_)
            return {-1, -1, -1};
        long r = 0, g = 0, b = 0;
        for (int row = y; row < y + h; ++row)
            for (int col = x; col < x + w; ++col) {
                const uint32_t pixel = shown_[static_cast<std::size_t>(row * shownWidth_ + col)];
                EXPECT_EQ(pixel >> 24, 0xffu) << "opaque pixels";
                r += (pixel >> 16) & 0xff;
                g += (pixel >> 8) & 0xff;
                b += pixel & 0xff;
            }
        const long n = static_cast<long>(w) * h;
        return {static_cast<int>(r / n), static_cast<int>(g / n), static_cast<int>(b / n)};
    }

  private:
    static unsigned char* Begin(void* context, int* width, int* height, int* stride) {
        auto* self = static_cast<TestSink*>(context);
        ++self->begins_;
        if (self->refuse_)
            return nullptr;
        std::lock_guard lock(self->mutex_);
        self->filling_.assign(static_cast<std::size_t>(self->width_ * self->height_), 0u);
        self->fillingWidth_ = *width = self->width_;
        self->fillingHeight_ = *height = self->height_;
        *stride = self->width_ * 4;
        return reinterpret_cast<unsigned char*>(self->filling_.data());
    }
    static void End(void* context, int drawn, int64_t) {
        auto* self = static_cast<TestSink*>(context);
        if (drawn == 0)
            return;
        std::lock_guard lock(self->mutex_);
        std::swap(self->shown_, self->filling_);
        self->shownWidth_ = self->fillingWidth_;
        self->shownHeight_ = self->fillingHeight_;
        ++self->pictures_;
    }
    static void Cleared(void* context) { ++static_cast<TestSink*>(context)->clears_; }
    static void Due(void* context, int64_t delayUs) { static_cast<TestSink*>(context)->host_.Due(delayUs); }

    const unsigned long handle_;
    bool registered_ = false;
    std::atomic<bool> refuse_{false};
    std::atomic<int> pictures_{0};
    std::atomic<int> clears_{0};
    std::atomic<int> begins_{0};
    mutable std::mutex mutex_;
    int width_ = 0, height_ = 0;
    std::vector<uint32_t> filling_, shown_;
    int fillingWidth_ = 0, fillingHeight_ = 0, shownWidth_ = 0, shownHeight_ = 0;
    // Last: its thread ends before the rest goes.
    testsupport::SinkHost host_;
};

// Any number will do as a window's handle: the library only looks it up.
constexpr unsigned long Window = 0x5a17;

// One channel of the server, fed as the client feeds it and played into Window.
struct Playing {
    LiveFeed feed{0};
    OpenStream stream{0};
    bool Start(uint16_t serverPort, int channel) {
        if (!stream.Ok())
            return false;
        feed.Attach();
        return Hik_PlayM4_Play(0, Window) != 0 && feed.Connect(serverPort, channel);
    }
};

class DecoderWindow : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(server.Started()); }

    ServerProcess server;
};

TEST_F(DecoderWindow, EachChannelShowsItsOwnColourInTheSink) {
    for (int channel : {1, 3, 6}) {
        SCOPED_TRACE(channel);
        TestSink sink(Window, 320, 240);
        ASSERT_TRUE(sink.Registered());
        LiveFeed feed(0);
        OpenStream stream(0);
        ASSERT_TRUE(stream.Ok());
        feed.Attach();
        ASSERT_NE(Hik_PlayM4_Play(0, Window), 0);
        ASSERT_TRUE(feed.Connect(server.Port(), channel));
        ASSERT_TRUE(WaitUntil([&] { return stream.Stats().framesDrawn >= 10; }, 15s));
        // The top band of the picture is plain background.
        const Colour seen = sink.MeanColour(20, 5, 280, 30);
        EXPECT_TRUE(Near(seen, videoserver::ChannelColour(channel)))
            << seen.r << "," << seen.g << "," << seen.b;
        const HikPlayStatistics s = stream.Stats();
        EXPECT_GE(s.framesDecoded, s.framesDrawn);
        EXPECT_GE(static_cast<uint64_t>(sink.Pictures()), s.framesDrawn);
        // The server stamps each picture with its encode time (90 kHz, mod 2^33).
        ASSERT_GE(s.lastDrawnPts90k, 0);
        constexpr int64_t Wrap = int64_t{1} << 33;
        const int64_t drawn90k = (s.lastDrawnRealtimeUs * 9 / 100) % Wrap;
        const int64_t age90k = ((drawn90k - s.lastDrawnPts90k) % Wrap + Wrap) % Wrap;
        EXPECT_LT(age90k, 5 * 90000);
        EXPECT_GE(s.lastDrawnRealtimeUs, s.firstDrawnRealtimeUs);
        EXPECT_GT(s.firstDrawnRealtimeUs, 0);
        Hik_PlayM4_Stop(0);
    }
}

TEST_F(DecoderWindow, PicturesFollowTheSinksSizeAndStopClearsIt) {
    TestSink sink(Window, 320, 240);
    Playing playing;
    ASSERT_TRUE(playing.Start(server.Port(), 2));
    OpenStream& stream = playing.stream;
    ASSERT_TRUE(WaitUntil([&] { return stream.Stats().framesDrawn >= 5; }, 15s));
    EXPECT_EQ(sink.PictureWidth(), 320);

    // A window on a screen at scale 2 asks for twice the pixels: the picture
    // is made at that size, not scaled again afterwards.
    sink.SetSize(1000, 800);
    EXPECT_TRUE(WaitUntil([&] { return sink.PictureWidth() == 1000; }, 5s));
    // The picture fills the grown buffer, right edge included.
    EXPECT_TRUE(Near(sink.MeanColour(880, 10, 100, 60), videoserver::ChannelColour(2)));
    EXPECT_EQ(sink.Clears(), 0);

    ASSERT_NE(Hik_PlayM4_Stop(0), 0);
    EXPECT_EQ(sink.Clears(), 1) << "the host shows its own face again once Stop returns";
}

TEST_F(DecoderWindow, ABufferRefusedSkipsThePictureAndDecodingGoesOn) {
    TestSink sink(Window, 320, 240);
    sink.RefuseBuffers(true);
    Playing playing;
    ASSERT_TRUE(playing.Start(server.Port(), 7));
    OpenStream& stream = playing.stream;
    ASSERT_TRUE(WaitUntil([&] { return sink.Begins() >= 10; }, 15s));
    EXPECT_EQ(stream.Stats().framesDrawn, 0u);
    EXPECT_EQ(sink.Pictures(), 0);
    sink.RefuseBuffers(false);
    EXPECT_TRUE(WaitUntil([&] { return stream.Stats().framesDrawn >= 5; }, 10s));
    Hik_PlayM4_Stop(0);
}

TEST_F(DecoderWindow, ASinkUnregisteredWhilePlayingIsNeverCalledAgainAndDecodingGoesOn) {
    auto sink = std::make_unique<TestSink>(Window, 200, 150);
    Playing playing;
    ASSERT_TRUE(playing.Start(server.Port(), 4));
    OpenStream& stream = playing.stream;
    ASSERT_TRUE(WaitUntil([&] { return stream.Stats().framesDrawn >= 5; }, 15s));

    // The host's window goes while pictures are being made for it.
    sink->Unregister();
    const int begins = sink->Begins();
    const uint64_t decoded = stream.Stats().framesDecoded;
    EXPECT_TRUE(WaitUntil([&] { return stream.Stats().framesDecoded >= decoded + 15; }, 10s));
    EXPECT_EQ(sink->Begins(), begins);
    EXPECT_EQ(sink->Clears(), 0);
    const uint64_t drawn = stream.Stats().framesDrawn;
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(stream.Stats().framesDrawn, drawn);
    sink.reset();

    // Playing into a window that has no sink, or never existed, is no worse:
    // the handle is only looked up.
    for (unsigned long handle : {Window, 0xffffffffUL, 1UL}) {
        ASSERT_NE(Hik_PlayM4_Play(0, handle), 0);
        const uint64_t again = stream.Stats().framesDecoded;
        EXPECT_TRUE(WaitUntil([&] { return stream.Stats().framesDecoded >= again + 10; }, 10s));
    }
    EXPECT_NE(Hik_PlayM4_Stop(0), 0);
    EXPECT_NE(Hik_PlayM4_CloseStreamEx(0), 0);
}

TEST(DisplaySink, RegistrationRefusesWhatCannotWork) {
    const auto begin = [](void*, int*, int*, int*) -> unsigned char* { return nullptr; };
    const auto end = [](void*, int, int64_t) {};
    const auto due = [](void*, int64_t) {};
    const HikDisplaySink noBegin{nullptr, nullptr, end, nullptr, due};
    const HikDisplaySink noEnd{nullptr, begin, nullptr, nullptr, due};
    const HikDisplaySink noDue{nullptr, begin, end, nullptr, nullptr};
    const HikDisplaySink good{nullptr, begin, end, nullptr, due};
    EXPECT_EQ(Hik_PlayM4_SetDisplaySink(0, &good), 0) << "0 is no window";
    EXPECT_EQ(Hik_PlayM4_SetDisplaySink(77, &noBegin), 0);
    EXPECT_EQ(Hik_PlayM4_SetDisplaySink(77, &noEnd), 0);
    EXPECT_EQ(Hik_PlayM4_SetDisplaySink(77, &noDue), 0) << "a host never told of a picture would show none";
    EXPECT_NE(Hik_PlayM4_SetDisplaySink(77, &good), 0);
    EXPECT_NE(Hik_PlayM4_SetDisplaySink(77, nullptr), 0);
    EXPECT_NE(Hik_PlayM4_SetDisplaySink(78, nullptr), 0) << "unregistering nothing is harmless";
    // A host asking for a picture of a window the library has no sink or
    // stream for is told to wait.
    int drawn = 7;
    EXPECT_EQ(Hik_PlayM4_ShowDue(78, &drawn), -1);
    EXPECT_EQ(drawn, 0);
    EXPECT_EQ(Hik_PlayM4_ShowDue(0, nullptr), -1);
}

// Seconds of play over which the drawn pictures are watched.
constexpr auto Watch = std::chrono::seconds(5);

TEST_F(DecoderWindow, PicturesArrivingInBurstsAreAllDrawnInTimestampOrder) {
    TestSink sink(Window, 320, 240);
    Playing playing;
    ASSERT_TRUE(playing.Start(server.Port(), 3));
    LiveFeed& feed = playing.feed;
    OpenStream& stream = playing.stream;
    ASSERT_TRUE(WaitUntil([&] { return stream.Stats().framesDrawn >= 10; }, 15s));

    const HikPlayStatistics first = stream.Stats();
    std::vector<int64_t> drawnPts{first.lastDrawnPts90k};
    uint64_t seenDrawn = first.framesDrawn;
    const auto end = std::chrono::steady_clock::now() + Watch;
    while (std::chrono::steady_clock::now() < end) {
        const HikPlayStatistics s = stream.Stats();
        if (s.framesDrawn != seenDrawn) {
            seenDrawn = s.framesDrawn;
            drawnPts.push_back(s.lastDrawnPts90k);
        }
        std::this_thread::sleep_for(2ms);
    }
    // Pictures still queued when the feed ends are drawn in their turn.
    feed.Disconnect();
    uint64_t settled = 0;
    WaitUntil(
        [&] {
            std::this_thread::sleep_for(300ms);
            const uint64_t now = stream.Stats().framesDrawn;
            return std::exchange(settled, now) == now;
        },
        5s);
    const HikPlayStatistics last = stream.Stats();
    const uint64_t decoded = last.framesDecoded - first.framesDecoded;
    const uint64_t drawn = last.framesDrawn - first.framesDrawn;
    ASSERT_GE(decoded, 25u);
    EXPECT_GE(drawn * 10, decoded * 9) << drawn << " of " << decoded;
    EXPECT_LE(drawn, decoded + 8); // at most the queue's backlog on top

    // Spaced pictures are seen one by one; each is later than the one before.
    EXPECT_GE(drawnPts.size() * 10, drawn * 7);
    constexpr int64_t Wrap = int64_t{1} << 33;
    for (std::size_t i = 1; i < drawnPts.size(); ++i) {
        const int64_t step = ((drawnPts[i] - drawnPts[i - 1]) % Wrap + Wrap) % Wrap;
        EXPECT_TRUE(step > 0 && step < Wrap / 2) << i << ": " << drawnPts[i - 1] << " then " << drawnPts[i];
    }
    // Drawn within a second of the server encoding it, queue wait included.
    const int64_t drawn90k = (last.lastDrawnRealtimeUs * 9 / 100) % Wrap;
    const int64_t age90k = ((drawn90k - last.lastDrawnPts90k) % Wrap + Wrap) % Wrap;
    EXPECT_LT(age90k, 90000);
    Hik_PlayM4_Stop(0);
}

TEST_F(DecoderWindow, StopAndCloseDropTheQueuedPictures) {
    enum class End { Stop, Close };
    for (End how : {End::Stop, End::Close}) {
        SCOPED_TRACE(how == End::Stop ? "stop" : "close");
        TestSink sink(Window, 320, 240);
        Playing playing;
        ASSERT_TRUE(playing.Start(server.Port(), 5));
        LiveFeed& feed = playing.feed;
        OpenStream& stream = playing.stream;
        ASSERT_TRUE(WaitUntil([&] { return stream.Stats().framesDrawn >= 20; }, 15s));
        const auto before = std::chrono::steady_clock::now();
        if (how == End::Stop) {
            ASSERT_NE(Hik_PlayM4_Stop(0), 0);
        } else {
            ASSERT_NE(Hik_PlayM4_CloseStreamEx(0), 0);
        }
        // Generous: returning must not wait out the queued pictures' moments.
        EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
        EXPECT_EQ(sink.Clears(), 1);
        if (how == End::Stop) {
            // Nothing queued before the stop is drawn after it.
            const uint64_t drawn = stream.Stats().framesDrawn;
            const int pictures = sink.Pictures();
            std::this_thread::sleep_for(400ms);
            EXPECT_EQ(stream.Stats().framesDrawn, drawn);
            EXPECT_EQ(sink.Pictures(), pictures);
            // Playing again starts a fresh mapping and draws again.
            ASSERT_NE(Hik_PlayM4_Play(0, Window), 0);
            EXPECT_TRUE(WaitUntil([&] { return stream.Stats().framesDrawn >= drawn + 20; }, 15s));
        }
        feed.Disconnect();
    }
}

} // namespace
