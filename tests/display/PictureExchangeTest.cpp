// The buffers between the decoder library's filling and the window's painting:
// what the window paints is always one whole picture, the newest, and sizes
// follow the window.
#include "display/PictureExchange.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

using display::PictureExchange;

namespace {

// Fills a picture with one value, as the library fills a buffer.
bool Produce(PictureExchange& exchange, uint32_t value, int64_t behindUs = 0) {
    int width = 0, height = 0, stride = 0;
    unsigned char* bits = exchange.Begin(&width, &height, &stride);
    if (bits == nullptr)
        return false;
    for (int row = 0; row < height; ++row) {
        auto* line = reinterpret_cast<uint32_t*>(bits + static_cast<std::ptrdiff_t>(row) * stride);
        for (int col = 0; col < width; ++col)
            line[col] = value;
    }
    exchange.End(true, behindUs);
    return true;
}

uint32_t Corner(const PictureExchange::Picture& p) {
    uint32_t v = 0;
    std::memcpy(&v, p.bits, sizeof v);
    return v;
}

TEST(PictureExchange, NoSizeNoBufferThenTheNewestPictureIsPaintedAndKept) {
    PictureExchange exchange;
    int w = 0, h = 0, s = 0;
    EXPECT_EQ(exchange.Begin(&w, &h, &s), nullptr) << "a window without a size gets no picture";
    for (auto [width, height] : {std::pair{0, 10}, {10, -1}, {20000, 10}}) {
        exchange.SetTargetSize(width, height);
        EXPECT_EQ(exchange.Begin(&w, &h, &s), nullptr) << width << "x" << height;
    }
    exchange.SetTargetSize(248, 190);
    EXPECT_EQ(exchange.NewestBehindUs(), 0) << "no picture is behind";
    ASSERT_TRUE(Produce(exchange, 1, 1200000));
    ASSERT_TRUE(Produce(exchange, 2, 40000));
    EXPECT_EQ(exchange.NewestBehindUs(), 40000) << "how far the newest picture is behind, not the first";
    uint32_t seen = 0;
    exchange.Paint([&](const PictureExchange::Picture& p) {
        ASSERT_TRUE(p);
        EXPECT_EQ(p.width, 248);
        EXPECT_EQ(p.height, 190);
        EXPECT_GE(p.stride, 248 * 4);
        seen = Corner(p);
    });
    EXPECT_EQ(seen, 2u) << "the newest picture, not the first";
    EXPECT_EQ(exchange.PicturesShown(), 1u);
    EXPECT_EQ(exchange.PicturesReplaced(), 1u);
    // An expose paints the same picture again without a new one.
    exchange.Paint([&](const PictureExchange::Picture& p) { seen = p ? Corner(p) : 0; });
    EXPECT_EQ(seen, 2u);
    EXPECT_EQ(exchange.PicturesShown(), 1u);
    // A buffer given back unused leaves the picture on show and its lag.
    int bw = 0, bh = 0, bs = 0;
    ASSERT_NE(exchange.Begin(&bw, &bh, &bs), nullptr);
    exchange.End(false, 3000000);
    EXPECT_EQ(exchange.NewestBehindUs(), 40000);
    // Pictures made after a resize have the new size; the one on screen stays
    // until then.
    exchange.SetTargetSize(496, 380);
    exchange.Paint([&](const PictureExchange::Picture& p) { EXPECT_EQ(p.width, 248); });
    ASSERT_TRUE(Produce(exchange, 3));
    exchange.Paint([&](const PictureExchange::Picture& p) {
        EXPECT_EQ(p.width, 496);
        EXPECT_EQ(Corner(p), 3u);
    });
    // A stop leaves no picture: the window shows its own face.
    exchange.Clear();
    exchange.Paint([&](const PictureExchange::Picture& p) { EXPECT_FALSE(p); });
    EXPECT_EQ(exchange.NewestBehindUs(), 0);
}

TEST(PictureExchange, TheWindowIsToldOncePerPaintAndAgainAfterAnExpose) {
    PictureExchange exchange;
    exchange.SetTargetSize(8, 8);
    int w = 0, h = 0, s = 0;
    ASSERT_NE(exchange.Begin(&w, &h, &s), nullptr);
    EXPECT_TRUE(exchange.End(true, 0)) << "the first picture asks for a paint";
    ASSERT_NE(exchange.Begin(&w, &h, &s), nullptr);
    EXPECT_FALSE(exchange.End(true, 0)) << "one request is enough until the paint";
    ASSERT_NE(exchange.Begin(&w, &h, &s), nullptr);
    EXPECT_FALSE(exchange.End(false, 0)) << "an unused buffer asks for nothing";
    // A hidden window is never painted: the request is forgotten on expose,
    // so the next picture asks again instead of waiting for good.
    exchange.Forget();
    ASSERT_NE(exchange.Begin(&w, &h, &s), nullptr);
    EXPECT_TRUE(exchange.End(true, 0));
    exchange.Paint([](const PictureExchange::Picture&) {});
    ASSERT_NE(exchange.Begin(&w, &h, &s), nullptr);
    EXPECT_TRUE(exchange.End(true, 0));
}

// A filling thread at full speed against a painting window: every painted
// picture is whole (one value throughout), pictures only move forwards, and
// the buffer being filled is never the one painted (TSan watches the rest).
TEST(PictureExchange, PaintsOnlyWholePicturesWhileTheRenderThreadRuns) {
    PictureExchange exchange;
    exchange.SetTargetSize(32, 24);
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> produced{0};
    std::thread filler([&] {
        for (uint32_t value = 1; !stop; ++value) {
            if (value % 100 == 0)
                exchange.SetTargetSize(32 + static_cast<int>(value / 100 % 3), 24);
            if (Produce(exchange, value))
                produced = value;
        }
    });
    uint32_t last = 0;
    int torn = 0, backwards = 0, paints = 0;
    // Enough turns of both for every order of their steps to come up, yet
    // quick under the thread sanitizer. The threads may run in turns on a
    // busy machine (one makes hundreds of pictures while the other waits), so
    // the loop also waits for pictures to reach the screen; the deadline only
    // keeps a broken exchange from hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((paints < 500 || produced < 500 || exchange.PicturesShown() < 20) &&
           std::chrono::steady_clock::now() < deadline) {
        exchange.Paint([&](const PictureExchange::Picture& p) {
            if (!p)
                return;
            const uint32_t first = Corner(p);
            for (int row = 0; row < p.height; ++row) {
                auto* line =
                    reinterpret_cast<const uint32_t*>(p.bits + static_cast<std::ptrdiff_t>(row) * p.stride);
                for (int col = 0; col < p.width; ++col)
                    torn += line[col] != first;
            }
            backwards += first < last;
            last = first;
        });
        ++paints;
    }
    stop = true;
    filler.join();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(backwards, 0);
    EXPECT_GE(exchange.PicturesShown(), 20u);
}

} // namespace
