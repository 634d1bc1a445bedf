#include "tools/video-server/ChannelLook.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace videoserver {
namespace {

struct Yuv {
    uint8_t y, u, v;
};

// BT.601, limited range: what the decoders assume for this stream.
Yuv ToYuv(Rgb c) {
    const double r = c.r, g = c.g, b = c.b;
    auto clamp = [](double x) { return static_cast<uint8_t>(std::clamp(x + 0.5, 0.0, 255.0)); };
    return {clamp(16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255),
            clamp(128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255),
            clamp(128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255)};
}

constexpr Yuv White{235, 128, 128};

// The layout is drawn on a CIF picture.
constexpr int DesignWidth = 352;
constexpr int DesignHeight = 288;

// Maps the CIF layout onto a picture of another size.
struct Layout {
    int width, height;
    int X(int x) const { return x * width / DesignWidth; }
    int Y(int y) const { return y * height / DesignHeight; }
};

void FillRect(AVFrame* f, int x, int y, int w, int h, Yuv c) {
    x = std::clamp(x, 0, f->width);
    y = std::clamp(y, 0, f->height);
    w = std::clamp(w, 0, f->width - x);
    h = std::clamp(h, 0, f->height - y);
    for (int row = y; row < y + h; ++row)
        std::memset(f->data[0] + row * f->linesize[0] + x, c.y, static_cast<std::size_t>(w));
    for (int row = y / 2; row < (y + h + 1) / 2; ++row) {
        std::memset(f->data[1] + row * f->linesize[1] + x / 2, c.u, static_cast<std::size_t>((w + 1) / 2));
        std::memset(f->data[2] + row * f->linesize[2] + x / 2, c.v, static_cast<std::size_t>((w + 1) / 2));
    }
}

// Segments a..g of a seven-segment digit, as bits 0..6.
constexpr std::array<uint8_t, 10> Segments = {0x3f, 0x06, 0x5b, 0x4f, 0x66, 0x6d, 0x7d, 0x07, 0x7f, 0x6f};

// A digit in a box of w x h at (x, y) with strokes t thick.
void DrawDigit(AVFrame* f, int digit, int x, int y, int w, int h, int t, Yuv c) {
    const uint8_t s = Segments[static_cast<std::size_t>(digit % 10)];
    const int mid = y + (h - t) / 2;
    if (s & 0x01)
        FillRect(f, x, y, w, t, c); // a: top
    if (s & 0x02)
        FillRect(f, x + w - t, y, t, h / 2, c); // b: upper right
    if (s & 0x04)
        FillRect(f, x + w - t, y + h / 2, t, h / 2, c); // c: lower right
    if (s & 0x08)
        FillRect(f, x, y + h - t, w, t, c); // d: bottom
    if (s & 0x10)
        FillRect(f, x, y + h / 2, t, h / 2, c); // e: lower left
    if (s & 0x20)
        FillRect(f, x, y, t, h / 2, c); // f: upper left
    if (s & 0x40)
        FillRect(f, x, mid, w, t, c); // g: middle
}

} // namespace

Rgb ChannelColour(int channel) {
    if (channel < 1 || channel > ChannelCount)
        channel = 1;
    return ChannelColours[static_cast<std::size_t>(channel - 1)];
}

void PaintChannel(AVFrame* f, int channel, int64_t realtimeUs, int64_t frameIndex) {
    const Layout at{f->width, f->height};
    FillRect(f, 0, 0, f->width, f->height, ToYuv(ChannelColour(channel)));

    // The channel number, large.
    DrawDigit(f, channel, at.X(136), at.Y(64), at.X(80), at.Y(150), at.X(16), White);

    // The clock: HH MM SS t, small digits with gaps between the pairs.
    const time_t seconds = static_cast<time_t>(realtimeUs / 1000000);
    tm parts{};
    gmtime_r(&seconds, &parts);
    const int tenths = static_cast<int>((realtimeUs / 100000) % 10);
    const int digits[7] = {parts.tm_hour / 10,
                           parts.tm_hour % 10,
                           parts.tm_min / 10,
                           parts.tm_min % 10,
                           parts.tm_sec / 10,
                           parts.tm_sec % 10,
                           tenths};
    int x = 58;
    for (int i = 0; i < 7; ++i) {
        DrawDigit(f, digits[i], at.X(x), at.Y(228), at.X(24), at.Y(36), at.X(5), White);
        x += (i % 2 == 1) ? 44 : 32;
    }

    // Motion along the bottom edge, one lap every four seconds.
    const int lap = FramesPerSecond * 4;
    const int blockX = static_cast<int>((frameIndex % lap) * (DesignWidth - 20) / lap);
    FillRect(f, at.X(blockX), at.Y(274), at.X(20), at.Y(10), White);
}

void AddGrain(AVFrame* f, int64_t frameIndex) {
    // A small linear congruential generator: the same grain for the same
    // picture number, and cheap enough for 25 HD pictures a second.
    uint32_t state = static_cast<uint32_t>(frameIndex) * 2654435761u + 1u;
    const int firstRow = CleanTopRows * f->height / DesignHeight;
    for (int row = firstRow; row < f->height; ++row) {
        uint8_t* line = f->data[0] + row * f->linesize[0];
        for (int x = 0; x < f->width; ++x) {
            state = state * 1664525u + 1013904223u;
            const int step = static_cast<int>(state >> 29) - 4; // -4..3
            line[x] = static_cast<uint8_t>(std::clamp(line[x] + step, 16, 235));
        }
    }
}

} // namespace videoserver
