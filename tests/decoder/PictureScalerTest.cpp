// A decoded picture into the window's 32-bit pixels: the right colour in
// each range, every pixel of the window written and nothing beyond its last
// row's pixels, the picture neither mirrored nor shifted, at sizes that take each of
// the conversion's routes (smaller, larger, equal, odd, tiny), and pictures
// that cannot be converted refused.
#include "decoder/PictureScaler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

struct Rgb {
    int r, g, b;
};
struct Yuv {
    int y, u, v;
};

// BT.601, what the library has always shown (libswscale's default).
Rgb Expected(Yuv c, bool fullRange) {
    const double y = fullRange ? c.y : (c.y - 16) * 255.0 / 219.0;
    const double scale = fullRange ? 1.0 : 255.0 / 224.0;
    const double u = (c.u - 128) * scale, v = (c.v - 128) * scale;
    auto clamp = [](double x) { return std::clamp(static_cast<int>(std::lround(x)), 0, 255); };
    return {clamp(y + 1.402 * v), clamp(y - 0.344136 * u - 0.714136 * v), clamp(y + 1.772 * u)};
}

ffmpeg::FramePtr Picture(AVPixelFormat format, int width, int height) {
    ffmpeg::FramePtr frame(av_frame_alloc());
    frame->format = format;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return nullptr;
    return frame;
}

// Fills the rows [top, bottom) of the picture, in every plane, with a colour.
void Fill(AVFrame* frame, Yuv c, int top = 0, int bottom = -1) {
    if (bottom < 0)
        bottom = frame->height;
    const bool subsampled = frame->format != AV_PIX_FMT_YUV444P;
    const int values[3] = {c.y, c.u, c.v};
    for (int plane = 0; plane < 3; ++plane) {
        const int shift = plane > 0 && subsampled ? 1 : 0;
        const int width = (frame->width + shift) >> shift;
        for (int y = top >> shift; y < (bottom + shift) >> shift; ++y)
            std::fill_n(frame->data[plane] + y * frame->linesize[plane], width,
                        static_cast<uint8_t>(values[plane]));
    }
}

// The window's memory: rows wider than the picture and a guard after the
// last, all marked unwritten.
struct Window {
    Window(int w, int h)
        : width(w), height(h), stride(w * 4 + 16), bytes(static_cast<std::size_t>(stride) * h + Guard, 0xab) {
    }
    // Everything after the last row's pixels.
    bool TailUntouched() const {
        return std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(stride) * (height - 1) + width * 4,
                           bytes.end(), [](unsigned char b) { return b == 0xab; });
    }
    static constexpr int Guard = 64;
    Rgb At(int x, int y) const {
        const auto* p = &bytes[static_cast<std::size_t>(y) * stride + x * 4];
        return {p[2], p[1], p[0]}; // 0xAARRGGBB words, little-endian
    }
    int Alpha(int x, int y) const { return bytes[static_cast<std::size_t>(y) * stride + x * 4 + 3]; }
    int width, height, stride;
    std::vector<unsigned char> bytes;
};

bool Near(Rgb seen, Rgb want, int tolerance = 4) {
    return std::abs(seen.r - want.r) <= tolerance && std::abs(seen.g - want.g) <= tolerance &&
           std::abs(seen.b - want.b) <= tolerance;
}

std::string Text(Rgb c) {
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

struct Shape {
    int srcWidth, srcHeight, dstWidth, dstHeight;
};
// Smaller by a little (CIF into the small panel), by much (HD into it),
// larger, equal, odd on both sides, a single pixel, and a tiny picture
// blown up.
constexpr Shape Shapes[] = {{352, 288, 248, 190}, {1280, 720, 248, 190}, {352, 288, 502, 371},
                            {352, 288, 352, 288}, {351, 287, 251, 193},  {352, 288, 1, 1},
                            {2, 2, 97, 61}};

struct Format {
    AVPixelFormat format;
    AVColorRange range;
    bool fullRange;
    const char* name;
};
constexpr Format Formats[] = {
    {AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, false, "4:2:0"},
    {AV_PIX_FMT_YUV420P, AVCOL_RANGE_UNSPECIFIED, false, "4:2:0, range unsaid"},
    // A stream that says its 4:2:0 uses the full range is shown in it.
    {AV_PIX_FMT_YUV420P, AVCOL_RANGE_JPEG, true, "4:2:0 full range"},
    {AV_PIX_FMT_YUVJ420P, AVCOL_RANGE_JPEG, true, "4:2:0 JPEG"},
    // Any other format: libswscale.
    {AV_PIX_FMT_YUV444P, AVCOL_RANGE_MPEG, false, "4:4:4"},
};

constexpr Yuv Colours[] = {{81, 90, 240}, {145, 54, 34}, {41, 240, 110}, {128, 128, 128}, {235, 128, 128}};

TEST(PictureScaler, EveryPixelOfTheWindowTakesThePicturesColourAndNothingBeyondIt) {
    hikplay::PictureScaler scaler;
    for (const Format& f : Formats)
        for (const Shape& s : Shapes)
            for (const Yuv& c : Colours) {
                SCOPED_TRACE(std::string(f.name) + " " + std::to_string(s.srcWidth) + "x" +
                             std::to_string(s.srcHeight) + " -> " + std::to_string(s.dstWidth) + "x" +
                             std::to_string(s.dstHeight) + " yuv " + std::to_string(c.y) + "," +
                             std::to_string(c.u) + "," + std::to_string(c.v));
                ffmpeg::FramePtr frame = Picture(f.format, s.srcWidth, s.srcHeight);
                ASSERT_TRUE(frame);
                frame->color_range = f.range;
                Fill(frame.get(), c);
                Window window(s.dstWidth, s.dstHeight);
                ASSERT_TRUE(scaler.Convert(frame.get(), window.bytes.data(), window.width, window.height,
                                           window.stride));
                const Rgb want = Expected(c, f.fullRange);
                int wrong = 0;
                for (int y = 0; y < window.height; ++y) {
                    for (int x = 0; x < window.width; ++x)
                        if (!Near(window.At(x, y), want) || window.Alpha(x, y) != 0xff) {
                            if (wrong++ == 0)
                                ADD_FAILURE() << "at " << x << "," << y << ": " << Text(window.At(x, y))
                                              << " alpha " << window.Alpha(x, y) << ", want " << Text(want);
                        }
                }
                EXPECT_TRUE(window.TailUntouched()) << "written beyond the last row";
                EXPECT_EQ(wrong, 0);
            }
}

// Four quarters of different colours keep their places: nothing mirrored,
// flipped or shifted, and the colour planes stay on their luma.
TEST(PictureScaler, QuartersOfThePictureStayInTheirPlaces) {
    const Yuv quarters[2][2] = {{{81, 90, 240}, {145, 54, 34}}, {{41, 240, 110}, {235, 128, 128}}};
    hikplay::PictureScaler scaler;
    for (const Format& f : Formats)
        for (const Shape& s : Shapes) {
            if (s.dstWidth < 8 || s.srcWidth < 8)
                continue;
            SCOPED_TRACE(std::string(f.name) + " " + std::to_string(s.srcWidth) + "x" +
                         std::to_string(s.srcHeight) + " -> " + std::to_string(s.dstWidth) + "x" +
                         std::to_string(s.dstHeight));
            ffmpeg::FramePtr frame = Picture(f.format, s.srcWidth, s.srcHeight);
            ASSERT_TRUE(frame);
            frame->color_range = f.range;
            // Each half of the rows, then the right half of each row over it.
            const int midX = s.srcWidth / 2 & ~1, midY = s.srcHeight / 2 & ~1;
            for (int half = 0; half < 2; ++half) {
                Fill(frame.get(), quarters[half][0], half ? midY : 0, half ? s.srcHeight : midY);
                const int shift = f.format == AV_PIX_FMT_YUV444P ? 0 : 1;
                const Yuv right = quarters[half][1];
                const int values[3] = {right.y, right.u, right.v};
                for (int plane = 0; plane < 3; ++plane) {
                    const int sh = plane ? shift : 0;
                    for (int y = (half ? midY : 0) >> sh; y < ((half ? s.srcHeight : midY) + sh) >> sh; ++y)
                        std::fill(frame->data[plane] + y * frame->linesize[plane] + (midX >> sh),
                                  frame->data[plane] + y * frame->linesize[plane] + ((s.srcWidth + sh) >> sh),
                                  static_cast<uint8_t>(values[plane]));
                }
            }
            Window window(s.dstWidth, s.dstHeight);
            ASSERT_TRUE(
                scaler.Convert(frame.get(), window.bytes.data(), window.width, window.height, window.stride));
            for (int qy = 0; qy < 2; ++qy)
                for (int qx = 0; qx < 2; ++qx) {
                    const int x = window.width * (1 + 2 * qx) / 4, y = window.height * (1 + 2 * qy) / 4;
                    const Rgb want = Expected(quarters[qy][qx], f.fullRange);
                    EXPECT_TRUE(Near(window.At(x, y), want))
                        << "quarter " << qx << "," << qy << " at " << x << "," << y << ": "
                        << Text(window.At(x, y)) << ", want " << Text(want);
                }
        }
}

TEST(PictureScaler, RefusesWhatCannotBeConverted) {
    hikplay::PictureScaler scaler;
    ffmpeg::FramePtr good = Picture(AV_PIX_FMT_YUV420P, 64, 48);
    ASSERT_TRUE(good);
    Fill(good.get(), {81, 90, 240});
    std::vector<unsigned char> out(64 * 48 * 4);

    ffmpeg::FramePtr empty(av_frame_alloc());
    empty->format = AV_PIX_FMT_YUV420P;
    empty->width = 64;
    empty->height = 48;
    EXPECT_FALSE(scaler.Convert(empty.get(), out.data(), 64, 48, 64 * 4)) << "no data";
    EXPECT_FALSE(scaler.Convert(good.get(), nullptr, 64, 48, 64 * 4)) << "no window memory";
    EXPECT_FALSE(scaler.Convert(good.get(), out.data(), 64, 48, 64 * 4 - 1))
        << "rows narrower than the window";
    EXPECT_FALSE(scaler.Convert(good.get(), out.data(), 0, 48, 64 * 4)) << "no width";
    EXPECT_FALSE(scaler.Convert(good.get(), out.data(), 64, -1, 64 * 4)) << "negative height";

    // A format no scaler knows, with data: refused, not read.
    ffmpeg::FramePtr odd(av_frame_alloc());
    odd->format = AV_PIX_FMT_NB + 7;
    odd->width = 64;
    odd->height = 48;
    odd->data[0] = good->data[0];
    odd->linesize[0] = good->linesize[0];
    EXPECT_FALSE(scaler.Convert(odd.get(), out.data(), 64, 48, 64 * 4));
    odd->data[0] = nullptr;

    // A 4:2:0 picture missing its colour planes goes to the general scaler,
    // which refuses it rather than reading nothing.
    ffmpeg::FramePtr lumaOnly(av_frame_alloc());
    lumaOnly->format = AV_PIX_FMT_YUV420P;
    lumaOnly->width = 64;
    lumaOnly->height = 48;
    lumaOnly->data[0] = good->data[0];
    lumaOnly->linesize[0] = good->linesize[0];
    std::fill(out.begin(), out.end(), 0);
    EXPECT_FALSE(scaler.Convert(lumaOnly.get(), out.data(), 64, 48, 64 * 4));
    lumaOnly->data[0] = nullptr;

    // The scaler still works after every refusal.
    EXPECT_TRUE(scaler.Convert(good.get(), out.data(), 64, 48, 64 * 4));
}

} // namespace
