#include "decoder/PictureScaler.h"

#include <libyuv/convert_argb.h>
#include <libyuv/scale.h>

#include <bit>
#include <utility>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace hikplay {

namespace {

bool IsPlanar420(const AVFrame* frame, bool* fullRange) {
    switch (frame->format) {
    case AV_PIX_FMT_YUV420P:
        *fullRange = frame->color_range == AVCOL_RANGE_JPEG;
        return true;
    case AV_PIX_FMT_YUVJ420P:
        *fullRange = true;
        return true;
    default:
        return false;
    }
}

} // namespace

bool PictureScaler::Convert(const AVFrame* frame, unsigned char* out, int width, int height, int stride) {
    if (frame->data[0] == nullptr || frame->width <= 0 || frame->height <= 0 || out == nullptr ||
        width <= 0 || height <= 0 || stride < width * 4)
        return false;
    const bool enlarges = width > frame->width || height > frame->height;
    bool fullRange = false;
    // libyuv's "ARGB" is B, G, R, A in memory: the host's 0xAARRGGBB words
    // only on a little-endian machine. Pictures stored upside down (negative
    // line sizes) are left to libswscale too.
    if constexpr (std::endian::native == std::endian::little)
        if (!enlarges && IsPlanar420(frame, &fullRange) && frame->data[1] && frame->data[2] &&
            frame->linesize[0] > 0 && frame->linesize[1] > 0 && frame->linesize[2] > 0)
            return ConvertPlanar420(frame, fullRange, out, width, height, stride);
    return ConvertOther(frame, out, width, height, stride);
}

bool PictureScaler::ConvertPlanar420(const AVFrame* frame, bool fullRange, unsigned char* out, int width,
                                     int height, int stride) {
    const auto convert = fullRange ? libyuv::J420ToARGB : libyuv::I420ToARGB;
    const int srcWidth = frame->width, srcHeight = frame->height;
    if (srcWidth == width && srcHeight == height)
        return convert(frame->data[0], frame->linesize[0], frame->data[1], frame->linesize[1], frame->data[2],
                       frame->linesize[2], out, stride, width, height) == 0;

    // Bilinear, as libswscale's fast bilinear filter was. libyuv's
    // 32-bit scaler darkens by two steps and leaves the alpha at 253, and
    // its 4:2:0 scaler enlarges more slowly than libswscale does (CIF into
    // the large panel: 235 us against 213): enlargements stay with
    // libswscale, reductions are scaled in 4:2:0 and converted after.
    const int chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
    const std::size_t lumaSize = static_cast<std::size_t>(width) * height;
    const std::size_t chromaSize = static_cast<std::size_t>(chromaWidth) * chromaHeight;
    between_.resize(lumaSize + 2 * chromaSize);
    uint8_t* y = between_.data();
    uint8_t* u = y + lumaSize;
    uint8_t* v = u + chromaSize;
    return libyuv::I420Scale(frame->data[0], frame->linesize[0], frame->data[1], frame->linesize[1],
                             frame->data[2], frame->linesize[2], srcWidth, srcHeight, y, width, u,
                             chromaWidth, v, chromaWidth, width, height, libyuv::kFilterBilinear) == 0 &&
           convert(y, width, u, chromaWidth, v, chromaWidth, out, stride, width, height) == 0;
}

bool PictureScaler::ConvertOther(const AVFrame* frame, unsigned char* out, int width, int height,
                                 int stride) {
    // libswscale asserts on a format it has no description of, and reports
    // a missing plane on standard error.
    const int planeCount = av_pix_fmt_count_planes(static_cast<AVPixelFormat>(frame->format));
    if (planeCount <= 0 || planeCount > 4)
        return false;
    for (int i = 0; i < planeCount; ++i)
        if (frame->data[i] == nullptr)
            return false;
    // The JPEG formats are their plain twins in the full range; libswscale
    // warns on standard error each time one is set up, so it is given the
    // twin and the range.
    auto format = static_cast<AVPixelFormat>(frame->format);
    bool fullRange = frame->color_range == AVCOL_RANGE_JPEG;
    for (auto [jpeg, plain] : {std::pair{AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUV420P},
                               {AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUV422P},
                               {AV_PIX_FMT_YUVJ444P, AV_PIX_FMT_YUV444P},
                               {AV_PIX_FMT_YUVJ440P, AV_PIX_FMT_YUV440P},
                               {AV_PIX_FMT_YUVJ411P, AV_PIX_FMT_YUV411P}})
        if (format == jpeg) {
            format = plain;
            fullRange = true;
        }
    // The scaler is built again only when a size or format changes. Our own
    // key is checked for free; sws_getCachedContext's check looks its settings
    // up by name and cost about 40 us a picture.
    const Key key{frame->width, frame->height, format, width, height, fullRange};
    if (!scaler_ || !(key == key_)) {
        // AV_PIX_FMT_RGB32 is 0xAARRGGBB words in the machine's byte order,
        // with the alpha byte set: what the host's opaque images hold.
        scaler_.reset(sws_getContext(frame->width, frame->height, format, width, height, AV_PIX_FMT_RGB32,
                                     SWS_FAST_BILINEAR, nullptr, nullptr, nullptr));
        key_ = key;
        if (scaler_ && fullRange) {
            const int* bt601 = sws_getCoefficients(SWS_CS_DEFAULT);
            sws_setColorspaceDetails(scaler_.get(), bt601, 1, bt601, 1, 0, 1 << 16, 1 << 16);
        }
    }
    if (!scaler_)
        return false;
    uint8_t* planes[4] = {out, nullptr, nullptr, nullptr};
    int strides[4] = {stride, 0, 0, 0};
    return sws_scale(scaler_.get(), frame->data, frame->linesize, 0, frame->height, planes, strides) ==
           height;
}

} // namespace hikplay
