#pragma once
// Converts a decoded picture to the host's 32-bit pixels at the size the
// window shows, straight into the host's memory. The decoders' usual 4:2:0
// pictures, when the window is no larger than the picture, go through
// libyuv's vector code: scaled in 4:2:0, then converted. Everything else
// (larger windows, other formats) goes through libswscale in one pass. The
// host's rows past the last one's pixels are never written; libswscale may
// write into the padding of the rows before it.
#include "common/FfmpegHandles.h"

#include <cstdint>
#include <vector>

namespace hikplay {

class PictureScaler {
  public:
    // False when the picture cannot be converted (no data, an unknown format).
    bool Convert(const AVFrame* frame, unsigned char* out, int width, int height, int stride);

  private:
    bool ConvertPlanar420(const AVFrame* frame, bool fullRange, unsigned char* out, int width, int height,
                          int stride);
    bool ConvertOther(const AVFrame* frame, unsigned char* out, int width, int height, int stride);

    struct Key {
        int srcWidth, srcHeight, srcFormat, dstWidth, dstHeight;
        bool fullRange;
        bool operator==(const Key&) const = default;
    };
    ffmpeg::SwsPtr scaler_;
    Key key_{};
    // The 4:2:0 path's one intermediate picture, kept between pictures so
    // that a steady stream allocates nothing.
    std::vector<uint8_t> between_;
};

} // namespace hikplay
