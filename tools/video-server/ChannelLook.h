#pragma once
// What each channel's picture looks like, so that people and tests can tell
// channels apart:
//
//   channel | background (R, G, B) | name
//   --------+----------------------+--------
//      1    | 200,  40,  40        | red
//      2    |  40, 170,  60        | green
//      3    |  40,  60, 200        | blue
//      4    | 210, 190,  30        | yellow
//      5    | 180,  40, 180        | magenta
//      6    |  30, 180, 190        | cyan
//      7    | 230, 120,  20        | orange
//      8    | 120, 120, 120        | grey
//
// The channel number is drawn large in white in the middle, a running clock
// (UTC, HH MM SS and tenths) below it, and a small block moves along the
// bottom edge. The top fifth of the picture (CleanTopRows of a CIF picture's
// 288, as many in proportion at other sizes) is background only. The layout
// is drawn for CIF and scaled to the picture's size.
extern "C" {
#include <libavutil/frame.h>
}

#include <array>
#include <cstdint>

namespace videoserver {

inline constexpr int FramesPerSecond = 25;
inline constexpr int ChannelCount = 8;
inline constexpr int CleanTopRows = 56;

struct Rgb {
    uint8_t r, g, b;
};

inline constexpr std::array<Rgb, ChannelCount> ChannelColours = {{
    {200, 40, 40},
    {40, 170, 60},
    {40, 60, 200},
    {210, 190, 30},
    {180, 40, 180},
    {30, 180, 190},
    {230, 120, 20},
    {120, 120, 120},
}};

// Channel 1..8; anything else is treated as channel 1.
Rgb ChannelColour(int channel);

// Paints the channel's picture for the given wall-clock time into a YUV420P
// frame of any size.
void PaintChannel(AVFrame* frame, int channel, int64_t realtimeUs, int64_t frameIndex);

// Adds fine grain of a few luma steps to every row below the clean top rows,
// different in every picture.
void AddGrain(AVFrame* frame, int64_t frameIndex);

} // namespace videoserver
