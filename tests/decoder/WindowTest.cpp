// The decoder library drawing the server's stream into a real X window under
// the test's private Xvfb.
#include "LiveFeed.h"
#include "ServerProcess.h"
#include "Wait.h"

#include "contracts/HikPlayMpeg4.h"
#include "tools/video-server/ChannelLook.h"

#include <gtest/gtest.h>

// After gtest: Xlib defines None and Bool as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

using namespace std::chrono_literals;
using testsupport::LiveFeed;
using testsupport::OpenStream;
using testsupport::ServerProcess;
using testsupport::WaitUntil;

namespace {

struct DisplayClose {
    void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayClose>;

// Channels run from 0 to 255; MeanColour gives -1 in all three when the X server returns no image.
struct Colour {
    int r, g, b;
};

// The mean colour of a rectangle of the window, as the X server shows it
// (the library's child window included).
Colour MeanColour(Display* display, Window window, int x, int y, int w, int h) {
    // The window must be mapped and the rectangle must lie wholly inside it and on the screen, or
    // the request ends in an X error.
    XImage* image = XGetImage(display, window, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h),
                              AllPlanes, ZPixmap);
    if (image == nullptr)
        return {-1, -1, -1};
    long r = 0, g = 0, b = 0;
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col) {
            const unsigned long pixel = XGetPixel(image, col, row);
            // The shifts expect eight bits per channel, with red at bit 16, green at bit 8 and
            // blue at bit 0: pixel 0xC83C1E adds 200, 60 and 30.
            r += static_cast<long>((pixel & image->red_mask) >> 16);
            g += static_cast<long>((pixel & image->green_mask) >> 8);
            b += static_cast<long>(pixel & image->blue_mask);
        }
    XDestroyImage(image);
    // The area is the divisor, so width and height must both be positive.
    const long n = static_cast<long>(w) * h;
    return {static_cast<int>(r / n), static_cast<int>(g / n), static_cast<int>(b / n)};
}

// The tolerance holds for each channel by itself, leaving room for lossy coding and colour
// conversion: for a wanted 200, 170 passes and 169 fails.
bool Near(Colour seen, videoserver::Rgb want, int tolerance = 30) {
    return std::abs(seen.r - want.r) <= tolerance && std::abs(seen.g - want.g) <= tolerance &&
           std::abs(seen.b - want.b) <= tolerance;
}

// Lists direct children only. The result is empty both when there are none and when the query
// fails.
std::vector<Window> ChildrenOf(Display* display, Window window) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    std::vector<Window> out;
    if (XQueryTree(display, window, &root, &parent, &children, &count) != 0) {
        out.assign(children, children + count);
        XFree(children);
    }
    return out;
}

// GoogleTest builds a new fixture for each test, so each has its own X connection and its own
// server process. The display is declared first and so outlives the server.
class DecoderWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so the tests use the display
        // and the server without checking them again.
        ASSERT_NE(std::getenv("DISPLAY"), nullptr);
        display.reset(XOpenDisplay(nullptr));
        ASSERT_TRUE(display);
        ASSERT_TRUE(server.Started());
    }

    // The caller destroys the window.
    Window MakeWindow(int width, int height) {
        ::Display* d = display.get();
        const Window w =
            XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, static_cast<unsigned>(width),
                                static_cast<unsigned>(height), 0, 0, WhitePixel(d, DefaultScreen(d)));
        XMapWindow(d, w);
        // The library draws over a connection of its own, so the X server must have handled the
        // creation and mapping before the window's id is passed on.
        XSync(d, False);
        return w;
    }

    ::Display* Display() { return display.get(); }

    DisplayPtr display;
    ServerProcess server;
};

TEST_F(DecoderWindow, EachChannelShowsItsOwnColourInTheWindow) {
    for (int channel : {1, 3, 6}) {
        SCOPED_TRACE(channel);
        const Window window = MakeWindow(320, 240);
        LiveFeed feed(0);
        OpenStream stream(0);
        ASSERT_TRUE(stream.Ok());
        feed.Attach();
        ASSERT_NE(Hik_PlayM4_Play(0, window), 0);
        ASSERT_TRUE(feed.Connect(server.Port(), channel));
        // Waiting for drawn pictures, not merely decoded ones, ensures that the window has content
        // before its colour is read.
        ASSERT_TRUE(WaitUntil([&] { return stream.Stats().framesDrawn >= 10; }, 15s));
        // The top band of the picture is plain background.
        const Colour seen = MeanColour(Display(), window, 20, 5, 280, 30);
        EXPECT_TRUE(Near(seen, videoserver::ChannelColour(channel)))
            << seen.r << "," << seen.g << "," << seen.b;
        const HikPlayStatistics s = stream.Stats();
        EXPECT_GE(s.framesDecoded, s.framesDrawn);
        // The server stamps each picture with its encode time (90 kHz, mod 2^33).
        ASSERT_GE(s.lastDrawnPts90k, 0);
        constexpr int64_t Wrap = int64_t{1} << 33;
        // Microseconds become 90 kHz ticks: 1,000,000 * 9 / 100 = 90,000. Multiplying first keeps
        // the precision, and today's clock values times nine still fit in 64 bits.
        const int64_t drawn90k = (s.lastDrawnRealtimeUs * 9 / 100) % Wrap;
        // The double modulo brings a negative difference back into range when the stamp wrapped in
        // between: drawn at 100 and stamped Wrap - 900 gives an age of 1000 ticks.
        const int64_t age90k = ((drawn90k - s.lastDrawnPts90k) % Wrap + Wrap) % Wrap;
        // This also catches a picture drawn before its own stamp, whose age would come out close
        // to the full wrap.
        EXPECT_LT(age90k, 5 * 90000);
        EXPECT_GE(s.lastDrawnRealtimeUs, s.firstDrawnRealtimeUs);
        EXPECT_GT(s.firstDrawnRealtimeUs, 0);
        // Playback stops first, so that the window isn't destroyed while the library draws into
        // it.
        Hik_PlayM4_Stop(0);
        XDestroyWindow(Display(), window);
    }
}

TEST_F(DecoderWindow, ChildWindowFollowsTheWindowsSizeAndStopRemovesIt) {
    const Window window = MakeWindow(320, 240);
    LiveFeed feed(0);
    OpenStream stream(0);
    ASSERT_TRUE(stream.Ok());
    feed.Attach();
    ASSERT_NE(Hik_PlayM4_Play(0, window), 0);
    ASSERT_TRUE(feed.Connect(server.Port(), 2));
    ASSERT_TRUE(WaitUntil([&] { return stream.Stats().framesDrawn >= 5; }, 15s));
    ASSERT_EQ(ChildrenOf(Display(), window).size(), 1u);
    // The id is kept so that the checks below show this same child being resized, not a new one
    // taking its place.
    const Window child = ChildrenOf(Display(), window)[0];

    XResizeWindow(Display(), window, 500, 400);
    XSync(Display(), False);
    // The library learns of the new size in its own time, so the child's size is polled.
    EXPECT_TRUE(WaitUntil(
        [&] {
            XWindowAttributes attrs{};
            XGetWindowAttributes(Display(), child, &attrs);
            return attrs.width == 500 && attrs.height == 400;
        },
        5s));
    // Right after the resize the window may still show older content; five more drawn pictures
    // make sure the colour is read from new ones.
    const uint64_t drawn = stream.Stats().framesDrawn;
    ASSERT_TRUE(WaitUntil([&] { return stream.Stats().framesDrawn >= drawn + 5; }, 10s));
    // The picture fills the grown window, right edge included.
    EXPECT_TRUE(Near(MeanColour(Display(), window, 440, 5, 50, 40), videoserver::ChannelColour(2)));

    ASSERT_NE(Hik_PlayM4_Stop(0), 0);
    // Checked without waiting: the child must be gone by the time Stop returns.
    EXPECT_TRUE(ChildrenOf(Display(), window).empty());
    XDestroyWindow(Display(), window);
}

TEST_F(DecoderWindow, WindowDestroyedWhilePlayingLeavesTheLibraryDecoding) {
    const Window window = MakeWindow(200, 150);
    LiveFeed feed(0);
    OpenStream stream(0);
    ASSERT_TRUE(stream.Ok());
    feed.Attach();
    ASSERT_NE(Hik_PlayM4_Play(0, window), 0);
    ASSERT_TRUE(feed.Connect(server.Port(), 4));
    ASSERT_TRUE(WaitUntil([&] { return stream.Stats().framesDrawn >= 5; }, 15s));

    // Errors this causes on the library's connection must not reach Xlib's
    // default handler, which would end this process.
    XDestroyWindow(Display(), window);
    XSync(Display(), False);
    // Counted after the sync, when the window is certainly gone, so the 15 further pictures were
    // decoded without a window.
    const uint64_t decoded = stream.Stats().framesDecoded;
    EXPECT_TRUE(WaitUntil([&] { return stream.Stats().framesDecoded >= decoded + 15; }, 10s));
    const uint64_t drawn = stream.Stats().framesDrawn;
    std::this_thread::sleep_for(300ms);
    // One picture may already have been on its way when the count was read.
    EXPECT_LE(stream.Stats().framesDrawn, drawn + 1);

    // Playing into a window that never existed is no worse.
    ASSERT_NE(Hik_PlayM4_Play(0, window), 0);
    // The id is that of the window destroyed above; Play still has to report success and decoding
    // has to go on.
    const uint64_t again = stream.Stats().framesDecoded;
    EXPECT_TRUE(WaitUntil([&] { return stream.Stats().framesDecoded >= again + 15; }, 10s));
    EXPECT_NE(Hik_PlayM4_Stop(0), 0);
    EXPECT_NE(Hik_PlayM4_CloseStreamEx(0), 0);
}

// Seconds of play over which the drawn pictures are watched.
constexpr auto Watch = std::chrono::seconds(5);

TEST_F(DecoderWindow, PicturesArrivingInBurstsAreAllDrawnInTimestampOrder) {
    const Window window = MakeWindow(320, 240);
    LiveFeed feed(0);
    OpenStream stream(0);
    ASSERT_TRUE(stream.Ok());
    feed.Attach();
    ASSERT_NE(Hik_PlayM4_Play(0, window), 0);
    ASSERT_TRUE(feed.Connect(server.Port(), 3));
    ASSERT_TRUE(WaitUntil([&] { return stream.Stats().framesDrawn >= 10; }, 15s));

    const HikPlayStatistics first = stream.Stats();
    // The list starts with the picture last drawn before the watch, so the first new one is
    // checked against it too.
    std::vector<int64_t> drawnPts{first.lastDrawnPts90k};
    uint64_t seenDrawn = first.framesDrawn;
    const auto end = std::chrono::steady_clock::now() + Watch;
    while (std::chrono::steady_clock::now() < end) {
        const HikPlayStatistics s = stream.Stats();
        // Polling can miss a picture: if two are drawn between polls, the count jumps by two but
        // only the later timestamp is recorded. That is why the check on the list's size below
        // asks for just 70 percent of the drawn count.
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
            // The exchange stores the new count and returns the previous one, so this holds once
            // two readings 300 ms apart agree: 130, 134, 134 ends at the third.
            return std::exchange(settled, now) == now;
        },
        5s);
    const HikPlayStatistics last = stream.Stats();
    // Both counts are taken relative to the first snapshot, which leaves the start-up phase out of
    // the ratio.
    const uint64_t decoded = last.framesDecoded - first.framesDecoded;
    const uint64_t drawn = last.framesDrawn - first.framesDrawn;
    ASSERT_GE(decoded, 25u);
    // Nine tenths in whole numbers: with 125 decoded, at least 113 must have been drawn.
    EXPECT_GE(drawn * 10, decoded * 9) << drawn << " of " << decoded;
    EXPECT_LE(drawn, decoded + 8); // at most the queue's backlog on top

    // Spaced pictures are seen one by one; each is later than the one before.
    EXPECT_GE(drawnPts.size() * 10, drawn * 7);
    constexpr int64_t Wrap = int64_t{1} << 33;
    for (std::size_t i = 1; i < drawnPts.size(); ++i) {
        // A step below half the wrap counts as forward. From Wrap - 1800 to 1800 is 3600 and
        // passes; going back by 3600 gives Wrap - 3600 and fails, as does a repeated timestamp
        // with its step of 0.
        const int64_t step = ((drawnPts[i] - drawnPts[i - 1]) % Wrap + Wrap) % Wrap;
        EXPECT_TRUE(step > 0 && step < Wrap / 2) << i << ": " << drawnPts[i - 1] << " then " << drawnPts[i];
    }
    // Drawn within a second of the server encoding it, queue wait included.
    const int64_t drawn90k = (last.lastDrawnRealtimeUs * 9 / 100) % Wrap;
    const int64_t age90k = ((drawn90k - last.lastDrawnPts90k) % Wrap + Wrap) % Wrap;
    EXPECT_LT(age90k, 90000);
    Hik_PlayM4_Stop(0);
    XDestroyWindow(Display(), window);
}

TEST_F(DecoderWindow, StopAndCloseDropTheQueuedPictures) {
    enum class End { Stop, Close };
    // Stop and close have to meet the same limits, so both run through one body. Only after a stop
    // is the stream still open to be asked for its counts and played again.
    for (End how : {End::Stop, End::Close}) {
        SCOPED_TRACE(how == End::Stop ? "stop" : "close");
        const Window window = MakeWindow(320, 240);
        LiveFeed feed(0);
        OpenStream stream(0);
        ASSERT_TRUE(stream.Ok());
        feed.Attach();
        ASSERT_NE(Hik_PlayM4_Play(0, window), 0);
        ASSERT_TRUE(feed.Connect(server.Port(), 5));
        ASSERT_TRUE(WaitUntil([&] { return stream.Stats().framesDrawn >= 20; }, 15s));
        const auto before = std::chrono::steady_clock::now();
        if (how == End::Stop) {
            ASSERT_NE(Hik_PlayM4_Stop(0), 0);
        } else {
            ASSERT_NE(Hik_PlayM4_CloseStreamEx(0), 0);
        }
        // Generous: returning must not wait out the queued pictures' moments.
        EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
        // Either call must have removed the library's child window by the time it returns.
        EXPECT_TRUE(ChildrenOf(Display(), window).empty());
        if (how == End::Stop) {
            // Nothing queued before the stop is drawn after it.
            const uint64_t drawn = stream.Stats().framesDrawn;
            std::this_thread::sleep_for(400ms);
            // Exact equality, unlike the check after a destroyed window: once Stop has returned,
            // not even a picture already under way may appear.
            EXPECT_EQ(stream.Stats().framesDrawn, drawn);
            // Playing again starts a fresh mapping and draws again.
            ASSERT_NE(Hik_PlayM4_Play(0, window), 0);
            // The drawn count carries on across a stop, so the target is relative to the earlier
            // value.
            EXPECT_TRUE(WaitUntil([&] { return stream.Stats().framesDrawn >= drawn + 20; }, 15s));
        }
        // The feed is cut only here, so the stop or close above happened with data still arriving.
        feed.Disconnect();
        XDestroyWindow(Display(), window);
    }
}

} // namespace
